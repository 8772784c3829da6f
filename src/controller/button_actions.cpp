/*
 * Carries brightness, volume, orientation and monitor power between the embedded controller and
 * Windows, one event per handler. A handler first asks the console session whether it may act, and
 * only then takes a lock or touches hardware. Two handlers cause changes that Windows would report
 * back: Btn3 stops the brightness listener around its change, while Btn4 pauses the volume
 * notification and marks one report to be dropped.
 */
#include "controller/button_actions.h"

#include "base/trace.h"
#include "controller/ec_conversions.h"
#include "controller/monitor_power.h"
#include "hardware/display_rotation.h"
#include "os/keyboard.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {

namespace {
constexpr std::uint32_t kWinVerWindows8 = 602;
// What GetBrightness returns when no level could be read.
constexpr std::int32_t kBrightnessUnknown = -1;
}  // namespace

// The listeners call this object and it calls them, so `listeners` may not be constructed yet:
// keep the reference here, but do not use it.
ButtonActions::ButtonActions(os::Os& os, const InstanceFacts& facts, const ConsoleSession& console,
                             EcChannel& ec, VolumeLink& volume,
                             const MonitorPowerState& monitorPower, EventListeners& listeners)
    : os_(os),
      facts_(facts),
      console_(console),
      ec_(ec),
      volume_(volume),
      monitorPower_(monitorPower),
      listeners_(listeners),
      brightness_(os) {}

bool ButtonActions::MonitorPowerGuardPasses() const {
    return monitorPower_.GuardPasses(os_.clock.GetTickCount());
}

void ButtonActions::OnWinBriEvent() {
    if (!console_.Acts(L"WinBri"))
        return;
    // Held from the Windows read to the EC command, so that a Btn3 action on another thread cannot
    // change the level in between.
    const EcChannel::Transaction transaction(ec_);
    EmbeddedController& ec = transaction.controller();
    Trace(os_.debug, L"@[WinBri] callback function\n");
    const std::int32_t level = brightness_.GetBrightness();
    Trace(os_.debug, L"[WinBri] current Wmi Bri value:%d\n", level);
    if (level == kBrightnessUnknown) {
        Trace(os_.debug, L"[WinBri] no brightness read, EC left as it is\n");
        return;
    }
    // Level 40 becomes 40 * 2 + 55 = 135; Btn3 turns 135 back into 40.
    const std::uint8_t ecByte = EcFromBrightnessLevel(level);
    ec.WriteECByteViaIndex(kEcBrightnessIndex, ecByte);
    Trace(os_.debug, L"[WinBri] write Wmi to EC:%d\n", ecByte);
    // Sent once the byte is in place. The command is read inside the transaction because the
    // settings change under the EC lock.
    ec.WriteECCommand(ec_.Settings().ecUpdateBriCmd);
}

void ButtonActions::OnBtn3Event() {
    if (!console_.Acts(L"Btn3"))
        return;
    const EcChannel::Transaction transaction(ec_);
    EmbeddedController& ec = transaction.controller();
    Trace(os_.debug, L"@[Btn3]event\n");
    std::uint8_t ecByte = 0;
    // Zero means failure. The byte cannot tell, as it starts at 0 and a register may hold 0 too.
    const int read = ec.ReadECByteViaIndex(kEcBrightnessIndex, ecByte);
    Trace(os_.debug, L"[Btn3]Bri value from EC:%d\n", ecByte);
    if (read == 0) {
        Trace(os_.debug, L"[Btn3]no EC value read, brightness left as it is\n");
        return;
    }
    // The halving drops a remainder: 135 and 136 both give level 40.
    const std::int32_t level = BrightnessLevelFromEc(ecByte);

    // Our own brightness change must not come back as a Windows change to write into the EC.
    EventSink* const briSink = listeners_.SinkOf(kWmiBrightnessListener);
    if (briSink != nullptr) {
        StopWmiEventListener(briSink);
        Trace(os_.debug, L"[Btn3]m_pEventSinkWMIBri->ListenToWmiEvent_Stop();\n");
    }
    Trace(os_.debug, L"[Btn3]g_wmiBriObj.SetBrightness(%d)\n", level);
    // A failed set must not return here, since a listener stopped above still has to be started
    // again.
    if (!brightness_.SetBrightness(level)) {
        Trace(os_.debug, L"[Btn3]Kelvra: SetBrightness(%d) ERR: %s\n", level,
              brightness_.GetLastErrorText());
    } else {
        Trace(os_.debug, L"[Btn3]OK!g_wmiBriObj.SetBrightness(%d)\n", level);
    }
    if (briSink == nullptr)
        return;
    if (listeners_.Restart(kWmiBrightnessListener, *briSink)) {
        Trace(os_.debug, L"[Btn3]Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n");
    } else {
        Trace(os_.debug, L"[Btn3]Kelvra: Fail to ListenToWmiEvent_Start(Wmi-Bri): %s\n",
              briSink->errorMessage);
    }
}

void ButtonActions::OnBtn4Event() {
    if (!console_.Acts(L"Btn4"))
        return;
    Trace(os_.debug, L"@[Btn4] event\n");
    // Comes before the key presses, which change the volume for a moment and would be reported
    // too.
    volume_.PauseNotify();
    Trace(os_.debug, L"[Btn4]m_AudioVolumeNotify.UnregisterChangeNotify();\n");
    // Up and down again: Windows shows its volume indicator and the level stays.
    os_.keyboard.keybd_event(os::kVkVolumeUp, 0);
    os_.keyboard.keybd_event(os::kVkVolumeUp, os::kKeyEventFKeyUp);
    os_.keyboard.keybd_event(os::kVkVolumeDown, 0);
    os_.keyboard.keybd_event(os::kVkVolumeDown, os::kKeyEventFKeyUp);

    bool volumeSet = false;
    {
        // The scope ends before DiscardNextNotify: in the program's lock order the volume link's
        // lock must not be waited for while the EC lock is held.
        const EcChannel::Transaction transaction(ec_);
        EmbeddedController& ec = transaction.controller();
        std::uint8_t ecByte = 0;
        const int read = ec.ReadECByteViaIndex(kEcVolumeIndex, ecByte);
        Trace(os_.debug, L"[Btn4]Vol value from EC:%d\n", ecByte);
        if (read != 0) {
            // Byte 51 gives 51 / 255.0 = 0.2, and 255 gives 1.0.
            const float scalar = VolumeScalarFromEc(ecByte);
            Trace(os_.debug, L"[Btn4]SetVolumeScale(%f)\n", scalar);
            volumeSet = volume_.SetVolumeScale(scalar).ok();
        } else {
            Trace(os_.debug, L"[Btn4]no EC value read, volume left as it is\n");
        }
    }
    // The notification our own change causes is dropped once by the window procedure. Without
    // a change (no EC value, or Windows refused the set) there is nothing to drop, and the
    // user's next change must reach the EC.
    if (volumeSet)
        volume_.DiscardNextNotify();
    // Reached on every path after PauseNotify; an early return in between would leave the
    // notification off.
    volume_.ResumeNotify();
    Trace(os_.debug, L"[Btn4]m_AudioVolumeNotify.RegisterChangeNotify(m_hWnd);\n");
}

void ButtonActions::OnBtn2Event() {
    if (!console_.Acts(L"Btn2"))
        return;
    Trace(os_.debug, L"@[Btn2] event\n");
    // Declared outside the transaction to outlive it; `orientation` counts only when `read` is not
    // 0.
    std::uint8_t orientation = 0;
    int read = 0;
    {
        const EcChannel::Transaction transaction(ec_);
        EmbeddedController& ec = transaction.controller();
        read = ec.ReadECByteViaIndex(kEcOrientationIndex, orientation);
        Trace(os_.debug, L"[Btn2]Rotate value from EC:%d\n", orientation);
        if (read != 0)
            Trace(os_.debug, L"[Btn2]ChangeDisplaySetting(EC value);\n");
        else
            Trace(os_.debug, L"[Btn2]no EC value read, display left as it is\n");
    }
    // Turning the display takes long; it needs no EC access.
    if (read != 0)
        ChangeDisplaySetting(os_, orientation);
}

void ButtonActions::OnBtn1Event() {
    if (!console_.Acts(L"Btn1"))
        return;
    Trace(os_.debug, L"@[Btn1] event\n");
    // The version matters only for switching off: 601 ends the action here, 602 goes on to the
    // guard.
    if (monitorPower_.IsOn()) {
        // Before Windows 8 the panel button switches the monitor itself.
        if (facts_.windowsVersion < kWinVerWindows8)
            return;
        // Traced before the guard is asked, so this text does not prove that the request was
        // posted.
        Trace(os_.debug, L"[Btn1]turn monitor off\n");
        if (MonitorPowerGuardPasses())
            PostMonitorPowerOff(os_);
        return;
    }
    if (!MonitorPowerGuardPasses())
        return;
    PostMonitorPowerOn(os_);
    Trace(os_.debug, L"[Btn1]turn monitor on\n");
}

}  // namespace kelvra
