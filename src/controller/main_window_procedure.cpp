// The main dialog's window procedure: the OSD presses broadcast on the desktop, the volume
// changes of the audio endpoint, monitor power notifications and session changes.
#include "base/outcome.h"
#include "base/trace.h"
#include "controller/ec_conversions.h"
#include "controller/kelvra_dlg.h"
#include "os/session_notifications.h"
#include "os/windows.h"
#include "platform/audio_endpoint_volume_callback.h"

namespace kelvra {

namespace {
// The run mode on which OnSessionChange decides which session events end this instance.
constexpr std::int32_t kProvMode = 3;
constexpr std::uint32_t kUnknownSessionId = 0xFFFFFFFF;
}  // namespace

// DialogProc passes on each message it has no case for. The OSD message is tested ahead of the
// switch because its id is registered at run time and cannot be a case label. Its wParam carries
// the button number, for example 2 when the emulation thread sees the left Ctrl key down.
bool MainDialog::WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Once the teardown has begun, what is still queued gets only the default handling.
    if (tearingDown_)
        return false;
    // Without the registered id the OSD message has none; 0 is no message to take as a press.
    if (facts_.osdUiMessage != 0 && message == facts_.osdUiMessage) {
        osd_.OnOsdButtonClicked(static_cast<std::int32_t>(wParam));
        return true;
    }
    switch (message) {
        case kWmAppEpVolumeNotify:
            OnVolumeNotify();
            // The volume and power branches report the message as not handled, so the default
            // handling still follows; a session change ends here.
            return false;
        case os::kWmPowerBroadcast:
            OnPowerBroadcast(wParam, lParam);
            return false;
        case os::kWmWtsSessionChange:
            OnSessionChange(wParam, lParam);
            return true;
        default:
            return false;
    }
}

void MainDialog::OnVolumeNotify() {
    if (!console_.Acts(L"WM_APP_EPVOLUME_NOTIFY")) {
        volume_.SkipNotify();
        return;
    }
    Trace(os_.debug, L"@[Winproc][WM_APP_EPVOLUME_NOTIFY]\n");
    volume_.HandleNotify([this](bool discard) {
        // The Btn4 action's own volume change comes back once; it is not written to the EC.
        if (discard) {
            Trace(os_.debug, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Discard this notify once\n");
            return;
        }
        Trace(os_.debug, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Do operation\n");
        const EcChannel::Transaction transaction(ec_);
        const Outcome<float> read = volume_.GetVolumeScale();
        if (!read.ok()) {
            // A volume that was never read is not written to the EC.
            Trace(os_.debug, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Win Vol not read: %s\n",
                  read.error());
            return;
        }
        const float scalar = read.value();
        Trace(os_.debug, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Win Vol:%f\n", scalar);
        const std::uint8_t volumeEcByte = EcFromVolumeScalar(scalar);
        transaction.controller().WriteECByteViaIndex(kEcVolumeIndex, volumeEcByte);
        Trace(os_.debug,
              L"[Winproc][WM_APP_EPVOLUME_NOTIFY] WriteECByteViaIndex(0x21,bVolEC[0x%02x]);",
              volumeEcByte);
        Trace(os_.debug, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] EC Vol Update command:0x%02x\n",
              ec_.Settings().ecUpdateVolCmd);
        transaction.controller().WriteECCommand(ec_.Settings().ecUpdateVolCmd);
    });
}

// Keeps monitorPower_ in step with the display. Other power events, other settings and records of
// an unexpected size leave the state and its tick untouched.
void MainDialog::OnPowerBroadcast(std::uintptr_t wParam, std::intptr_t lParam) {
    Trace(os_.debug, L"Kelvra: CKelvraDlg receive WM_POWERBROADCAST\n");
    if (wParam != os::kPbtPowerSettingChange)
        return;
    Trace(os_.debug, L"Remove PBT_POWERSETTINGCHANGE msg action\n");
    // Only for the event tested above does lParam point to a setting record, so the cast must stay
    // behind that test.
    const auto* record = reinterpret_cast<const os::PowerBroadcastSetting*>(lParam);
    // The length must be 4 because the payload is read below as one 32-bit value.
    if (record == nullptr || !(record->PowerSetting == os::kGuidMonitorPowerOn) ||
        record->DataLength != 4) {
        return;
    }
    // The tick is noted for every accepted notification, even one that repeats the present state.
    monitorPower_.NoteChangeTick(os_.clock.GetTickCount());
    const std::uint32_t data = os::PowerSettingData32(*record);
    // Read before SetOn, for the trace only. With the monitor on and data 0 the trace shows 1 ->
    // 0; any data other than 0 counts as on.
    const std::uint32_t previous = monitorPower_.IsOn() ? 1 : 0;
    if (data == 0) {
        Trace(os_.debug, L"Kelvra: Monitor Power: %d -> 0 (OFF)\n", previous);
        monitorPower_.SetOn(false);
    } else {
        Trace(os_.debug, L"Kelvra: Monitor Power: %d -> 1 (ON, Data=%lu)\n", previous, data);
        monitorPower_.SetOn(true);
    }
}

// Decides whether a session event ends this instance. The event first selects a rule, then the
// session and the run mode decide whether the rule applies. In the console session, a lock ends an
// instance in mode 0 and leaves one in mode 3 running; an unlock does the reverse.
void MainDialog::OnSessionChange(std::uintptr_t wParam, std::intptr_t lParam) {
    Trace(os_.debug, L"Kelvra: CKelvraDlg receive WM_WTSSESSION_CHANGE\n");
    const std::uint32_t processId = os_.process.GetCurrentProcessId();
    const os::Result<std::uint32_t> own = os_.process.ProcessIdToSessionId(processId);
    const std::uint32_t mySession = own.ok() ? own.value : kUnknownSessionId;
    const std::uint32_t activeSession = os_.process.WTSGetActiveConsoleSessionId();
    // The session named by the message goes only into the trace; the decision compares the
    // process's own session with the console's.
    const auto msgSession = static_cast<std::uint32_t>(lParam);
    const std::int32_t cmdMode = facts_.runMode;

    // Rule P ends a "/PROV" instance, rule N one of any other mode; both only in the session
    // that owns the physical console.
    enum class Rule { kNone, kEndProv, kEndOthers };
    // Logoff and unlisted events leave this as it is, so they are traced and end nothing.
    Rule rule = Rule::kNone;
    switch (wParam) {
        case os::kWtsConsoleConnect:
            Trace(os_.debug, L"Kelvra: WTS_CONSOLE_CONNECT, My SessID=%08X, Msg SessId=%08X\n",
                  mySession, msgSession);
            rule = Rule::kEndProv;
            break;
        case os::kWtsConsoleDisconnect:
            Trace(os_.debug, L"Kelvra: WTS_CONSOLE_DISCONNECT, My SessID=%08X, Msg SessId=%08X\n",
                  mySession, msgSession);
            rule = Rule::kEndOthers;
            break;
        case os::kWtsSessionLogon:
            Trace(os_.debug, L"Kelvra: WTS_SESSION_LOGON, My SessID=%08X, Msg SessId=%08X\n",
                  mySession, msgSession);
            rule = Rule::kEndProv;
            break;
        case os::kWtsSessionLogoff:
            Trace(os_.debug, L"Kelvra: WTS_SESSION_LOGOFF, My SessID=%08X, Msg SessId=%08X\n",
                  mySession, msgSession);
            break;
        case os::kWtsSessionLock:
            Trace(os_.debug,
                  L"Kelvra: WTS_SESSION_LOCK, My SessID=%08X, Msg SessId=%08X, Act SessId=%08X, "
                  L"CmdMode=%d\n",
                  mySession, msgSession, activeSession, cmdMode);
            rule = Rule::kEndOthers;
            break;
        case os::kWtsSessionUnlock:
            Trace(os_.debug,
                  L"Kelvra: WTS_SESSION_UNLOCK, My SessID=%08X, Msg SessId=%08X, Act SessId=%08X, "
                  L"CmdMode=%d\n",
                  mySession, msgSession, activeSession, cmdMode);
            rule = Rule::kEndProv;
            break;
        default:
            Trace(os_.debug, L"Kelvra: Event=%u, My SessID=%08X, Msg SessId=%08X\n",
                  static_cast<std::uint32_t>(wParam), mySession, msgSession);
            break;
    }
    // An instance in another session ignores the event, whatever its mode.
    if (rule == Rule::kNone || mySession != activeSession)
        return;
    if (rule == Rule::kEndProv && cmdMode == kProvMode) {
        Trace(os_.debug, L"Kelvra: Terminate Prov mode PID=%04X\n", processId);
        // The quit request ends the modal dialog, and DoModal returns its code 0. EndedByExit
        // stays false, which tells this end from one by the Exit button.
        os_.messages.PostQuitMessage(0);
    } else if (rule == Rule::kEndOthers && cmdMode != kProvMode) {
        Trace(os_.debug, L"Kelvra: Terminate !Prov mode PID=%04X\n", processId);
        os_.messages.PostQuitMessage(0);
    }
}

}  // namespace kelvra
