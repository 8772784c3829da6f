#pragma once
// The actions of the firmware's buttons and of Windows brightness changes. Each carries one
// value between the embedded controller and Windows: Btn1 asks Windows to switch the monitor,
// Btn2 turns the display to the EC's orientation, Btn3 sets the Windows brightness from the EC,
// Btn4 the master volume, and a Windows brightness change is written back into the EC. They run
// on the threads on which WMI delivers the events, and serialise their EC work with the EC lock.
//
// A value that was never read is never pushed on: when the EC read fails, Btn2, Btn3 and Btn4
// leave the Windows side as it is, and when the Windows brightness cannot be read the EC is left
// as it is. The trace says so.
//
// Only the instance of the console's session acts (console_session.h); in another session each
// action traces that it skips the event and does nothing else.
#include <cstdint>
#include <string_view>

#include "controller/console_session.h"
#include "controller/ec_channel.h"
#include "controller/event_listeners.h"
#include "controller/instance_facts.h"
#include "controller/monitor_power_state.h"
#include "controller/volume_link.h"
#include "os/os.h"
#include "platform/wmi_ctrl_brightness.h"

namespace kelvra {

// The event the monitor driver raises on a Windows brightness change.
inline constexpr std::wstring_view kWmiBrightnessEventClass = L"WmiMonitorBrightnessEvent";
// The id of the brightness listener's sink.
inline constexpr std::wstring_view kWmiBrightnessListener = L"KelvraWmiBri";

class ButtonActions {
  public:
    // The Btn3 action stops the brightness listener of `listeners` and starts it again.
    // Everything given must outlive this object.
    ButtonActions(os::Os& os, const InstanceFacts& facts, const ConsoleSession& console,
                  EcChannel& ec, VolumeLink& volume, const MonitorPowerState& monitorPower,
                  EventListeners& listeners);

    void OnBtn1Event();
    void OnBtn2Event();
    void OnBtn3Event();
    void OnBtn4Event();
    void OnWinBriEvent();

  private:
    bool MonitorPowerGuardPasses() const;

    os::Os& os_;
    const InstanceFacts& facts_;
    const ConsoleSession& console_;
    EcChannel& ec_;
    VolumeLink& volume_;
    const MonitorPowerState& monitorPower_;
    EventListeners& listeners_;
    // The Windows brightness through WMI, used inside an EC transaction.
    WmiCtrlBrightness brightness_;
};

}  // namespace kelvra
