#pragma once
// The actions of the firmware's buttons and of Windows brightness changes. Each carries one
// value between the embedded controller and Windows: Btn1 asks Windows to switch the monitor,
// Btn2 turns the display to the EC's orientation, Btn3 sets the Windows brightness from the EC,
// Btn4 the master volume, and a Windows brightness change is written back into the EC. They run
// on the threads on which WMI delivers the events, and serialise their EC work with g_csEC.
//
// A value that was never read is never pushed on: when the EC read fails, Btn2, Btn3 and Btn4
// leave the Windows side as it is, and when the Windows brightness cannot be read the EC is left
// as it is. The trace says so.
#include <cstdint>
#include <string_view>

#include "controller/controller_state.h"
#include "hardware/embedded_controller.h"
#include "os/os.h"
#include "platform/event_sink.h"

namespace kelvra {

// The event the monitor driver raises on a Windows brightness change.
inline constexpr std::wstring_view kWmiBrightnessEventClass = L"WmiMonitorBrightnessEvent";

class CButtonActions {
  public:
    // `winBriCallback` is what the brightness listener calls; the Btn3 action starts the
    // listener again with it. Everything given must outlive this object.
    CButtonActions(os::Os& os, ControllerState& state, EmbeddedController& ec,
                   EventSinkCallback winBriCallback);

    void OnBtn1Event();
    void OnBtn2Event();
    void OnBtn3Event();
    void OnBtn4Event();
    void OnWinBriEvent();

  private:
    os::Os& os_;
    ControllerState& state_;
    EmbeddedController& ec_;
    const EventSinkCallback winBriCallback_;
};

}  // namespace kelvra
