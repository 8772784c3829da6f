#include "controller/kelvra_dlg.h"

#include "base/firmware_buttons.h"
#include "base/trace.h"
#include "controller/main_dialog_template.h"
#include "os/windows.h"

namespace kelvra {

namespace {

constexpr std::uint32_t kIdrMainFrame = 128;

// The five subscriptions, in the order the initialisation starts them, with their names in the
// trace: the firmware's buttons and Windows brightness changes.
std::vector<EventListener> ControllerListeners(ControllerState& state, CButtonActions& actions) {
    const auto on = [&actions](void (CButtonActions::*action)()) {
        return [&actions, action] { (actions.*action)(); };
    };
    return {
        {ShippedButton("Btn3").eventClass, L"KelvraBtn3", &state.m_pEventSinkBtn3,
         on(&CButtonActions::OnBtn3Event), L"Btn3-Bri", L"Btn3-Bri"},
        {kWmiBrightnessEventClass, L"KelvraWmiBri", &state.m_pEventSinkWMIBri,
         on(&CButtonActions::OnWinBriEvent), L"Wmi-Bri", L"Wmi-Bri"},
        {ShippedButton("Btn4").eventClass, L"KelvraBtn4", &state.m_pEventSinkBtn4,
         on(&CButtonActions::OnBtn4Event), L"Btn4-Bri", L"Btn4-Vol"},
        {ShippedButton("Btn2").eventClass, L"KelvraBtn2", &state.m_pEventSinkBtn2,
         on(&CButtonActions::OnBtn2Event), L"Btn2-Rotate", L"Btn2-Rotate"},
        {ShippedButton("Btn1").eventClass, L"KelvraBtn1", &state.m_pEventSinkBtn1,
         on(&CButtonActions::OnBtn1Event), L"Btn1-ONOFF", L"Btn1-ONOFF"},
    };
}

}  // namespace

CKelvraDlg::CKelvraDlg(os::Os& os, ControllerState& state)
    : os_(os),
      state_(state),
      m_hIcon(os.windows.LoadIcon(kIdrMainFrame).value),
      ec_(os, state.ioDriver, state.ec),
      callbackGate_(std::make_shared<CallbackGate>(os.sync)),
      actions_(os, state, ec_, GatedCallback(callbackGate_, [this] { actions_.OnWinBriEvent(); })),
      osd_(os, state),
      emulation_(os, state),
      listeners_(os, callbackGate_, ControllerListeners(state, actions_)) {
    state_.g_bDiscardVolNotify = 0;
}

int CKelvraDlg::DoModal() {
    const os::Result<std::intptr_t> result = os_.windows.DialogBox(
        MainDialogTemplate(), [this](os::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
            if (m_hWnd == 0)
                m_hWnd = window;
            return DialogProc(message, wParam, lParam);
        });
    if (!result.ok())
        return -1;
    return static_cast<int>(result.value);
}

std::intptr_t CKelvraDlg::DialogProc(std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    switch (message) {
        case os::kWmInitDialog:
            return OnInitDialog();
        case os::kWmCommand:
            OnCommand(static_cast<std::uint32_t>(wParam & 0xFFFF));
            return 1;
        case os::kWmDestroy:
            OnDestroy();
            return 0;
        default:
            return WindowProc(message, wParam, lParam) ? 1 : 0;
    }
}

int CKelvraDlg::OnInitDialog() {
    if (m_hIcon != 0) {
        os_.windows.SendMessage(m_hWnd, os::kWmSetIcon, os::kIconBig,
                                static_cast<std::intptr_t>(m_hIcon));
        os_.windows.SendMessage(m_hWnd, os::kWmSetIcon, os::kIconSmall,
                                static_cast<std::intptr_t>(m_hIcon));
    }
    if (!osd_.OSDUI_Init()) {
        os_.ui.MessageBox(m_hWnd, state_.g_strOsdInitError, L"Kelvra - OSDUI_Init",
                          os::kMbIconError);
        os_.messages.PostQuitMessage(1);
        return 1;
    }

    // No task-bar button, no area, not shown: the dialog is reached only through its messages.
    os_.windows.ModifyStyleEx(m_hWnd, os::kWsExAppWindow, os::kWsExToolWindow);
    os_.windows.SetWindowPos(m_hWnd, os::ZOrder::kNoTopMost, 0, 0, 0, 0, os::kSwpHideWindow);

    // A listener's callback may run as soon as its start returns; the locks it takes exist
    // since the state was made.
    listeners_.Start();
    RegisterNotifications();
    TraceWindowStationNames();

    state_.ioDriver.DetectCpuVendor();
    state_.gpio = state_.settingsFile.ReadGpio();
    if (state_.m_AudioVolumeNotify.Init()) {
        state_.m_AudioVolumeNotify.RegisterChangeNotify(m_hWnd);
        state_.g_hVolNotifyWnd = m_hWnd;
    }
    state_.ec = state_.settingsFile.ReadEc();
    OpenIoDriver();

    gpioPoller_ = std::make_unique<GpioPoller>(os_, state_.ioDriver, state_.gpio);
    gpioPoller_->StartThreads();

    Trace(os_.debug, L"Kelvra: MainDlgInit OK\n");
    return 1;
}

void CKelvraDlg::RegisterNotifications() {
    const os::Result<os::PowerNotifyHandle> power =
        os_.power.RegisterPowerSettingNotification(m_hWnd, os::kGuidMonitorPowerOn);
    if (power.ok() && power.value != 0) {
        m_hPowerNotify = power.value;
    } else {
        Trace(os_.debug, L"Kelvra: RegisterPowerSettingNotification() ERR %lu\n", power.error);
    }
    const os::SystemError session = os_.sessionNotifications.WTSRegisterSessionNotification(m_hWnd);
    if (session == os::error::kSuccess) {
        sessionNotifyRegistered_ = true;
    } else {
        Trace(os_.debug, L"Kelvra: WTSRegisterSessionNotification() ERR %lu\n", session);
    }
}

void CKelvraDlg::TraceWindowStationNames() {
    const os::Result<std::wstring> station = os_.windowStation.GetProcessWindowStationName();
    if (station.ok())
        Trace(os_.debug, L"Kelvra: ProcessWorkStation=%s\n", station.value);
    const os::Result<std::wstring> desktop = os_.windowStation.GetThreadDesktopName();
    if (desktop.ok())
        Trace(os_.debug, L"Kelvra: ThreadDesktop=%s\n", desktop.value);
}

void CKelvraDlg::OpenIoDriver() {
    // The port driver on Intel machines, the memory-map driver on AMD ones; without a driver
    // every EC and GPIO access fails on its own later.
    std::wstring errorText;
    const int opened = state_.ioDriver.g_bIntelCpu != 0
                           ? state_.ioDriver.InitIoDriver(errorText)
                           : state_.ioDriver.InitMemMapDriver(errorText);
    if (opened == 0)
        Trace(os_.debug, L"Kelvra: Fail to InitDriver: %s\n", errorText);
}

void CKelvraDlg::OnDestroy() {
    // From here on the window procedure's handlers find the door closed: the teardown's own
    // waits keep the dialog's messages moving, and a volume change, a power or session
    // notification or an OSD press still queued must not start work on what is being ended.
    tearingDown_ = true;

    // Threads first, while everything they use still exists.
    // The detectors' exit request, the wake-up of the idle ones and the wait for both.
    if (gpioPoller_ != nullptr)
        gpioPoller_->StopThreads();
    emulation_.Stop();

    // No action may run once the teardown goes on: shut the door on the callbacks, let those
    // inside finish, then end every subscription. Only then the volume notification, which the
    // Btn4 action unregisters and registers again.
    callbackGate_->CloseAndWait(os_.messages);
    listeners_.Stop();
    state_.g_hVolNotifyWnd = 0;
    state_.m_AudioVolumeNotify.UnregisterChangeNotify();

    if (sessionNotifyRegistered_) {
        os_.sessionNotifications.WTSUnRegisterSessionNotification(m_hWnd);
        sessionNotifyRegistered_ = false;
    }
    if (m_hPowerNotify != 0) {
        os_.power.UnregisterPowerSettingNotification(m_hPowerNotify);
        m_hPowerNotify = 0;
    }

    // The fade thread draws on the OSD windows: it must have ended before they go.
    state_.g_bExitFadeThread = 1;
    state_.g_evFade->Set();
    osd_.WaitForFadeThread();
    osd_.DeleteWindows();
}

void CKelvraDlg::OnCommand(std::uint32_t controlId) {
    switch (controlId) {
        case kIdcBtn1:
            osd_.OnOsdButtonClicked(1);
            break;
        case kIdcBtn2:
            osd_.OnOsdButtonClicked(2);
            break;
        case kIdcBtn3:
            osd_.OnOsdButtonClicked(3);
            break;
        case kIdcExit:
            endedByExit_ = os_.windows.EndDialog(m_hWnd, os::kIdOk) == os::error::kSuccess;
            break;
        case kIdcStartEmulation:
            OnStartEmulation();
            break;
        case kIdcStopEmulation:
            OnStopEmulation();
            break;
        default:
            break;
    }
}

void CKelvraDlg::OnStartEmulation() {
    SetButtonEnabled(kIdcStartEmulation, false);
    emulation_.Start();
    SetButtonEnabled(kIdcStopEmulation, true);
}

void CKelvraDlg::OnStopEmulation() {
    SetButtonEnabled(kIdcStopEmulation, false);
    emulation_.Stop();
    SetButtonEnabled(kIdcStartEmulation, true);
}

void CKelvraDlg::SetButtonEnabled(std::uint32_t controlId, bool enabled) {
    const os::Result<os::WindowHandle> button = os_.windows.GetDlgItem(m_hWnd, controlId);
    if (button.ok())
        os_.windows.EnableWindow(button.value, enabled);
}

}  // namespace kelvra
