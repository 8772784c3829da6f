#include "controller/kelvra_dlg.h"

#include "base/trace.h"
#include "controller/main_dialog_template.h"
#include "os/windows.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {

namespace {

constexpr std::uint32_t kIdrMainFrame = 128;

// The five subscriptions, in the order the initialisation starts them, with their traces.
struct ListenerSpec {
    std::atomic<CEventSink*> ControllerState::*record;
    const wchar_t* label;
    const wchar_t* query;
    void (CButtonActions::*action)();
    FormatFor<> started;
    FormatFor<std::wstring> startFailed;
    FormatFor<> notAllocated;
};

constexpr ListenerSpec kListeners[] = {
    {&ControllerState::m_pEventSinkBtn3, L"KelvraBtn3", kQueryBtn3, &CButtonActions::OnBtn3Event,
     L"Kelvra: ListenToWmiEvent_Start(Btn3-Bri) return OK\n",
     L"Kelvra: Fail to ListenToWmiEvent_Start(Btn3-Bri): %s\n",
     L"Kelvra: Fail to new a CEventSink for KRO_AcpiEvent_Btn3\n"},
    {&ControllerState::m_pEventSinkWMIBri, L"KelvraWmiBri", kQueryWmiBrightness,
     &CButtonActions::OnWinBriEvent, L"Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n",
     L"Kelvra: Fail to ListenToWmiEvent_Start(Wmi-Bri): %s\n",
     L"Kelvra: Fail to new a CEventSink for WmiMonitorBrightnessEvent\n"},
    {&ControllerState::m_pEventSinkBtn4, L"KelvraBtn4", kQueryBtn4, &CButtonActions::OnBtn4Event,
     L"Kelvra: ListenToWmiEvent_Start(Btn4-Bri) return OK\n",
     L"Kelvra: Fail to ListenToWmiEvent_Start(Btn4-Vol): %s\n",
     L"Kelvra: Fail to new a CEventSink for KRO_AcpiEvent_Btn4\n"},
    {&ControllerState::m_pEventSinkBtn2, L"KelvraBtn2", kQueryBtn2, &CButtonActions::OnBtn2Event,
     L"Kelvra: ListenToWmiEvent_Start(Btn2-Rotate) return OK\n",
     L"Kelvra: Fail to ListenToWmiEvent_Start(Btn2-Rotate): %s\n",
     L"Kelvra: Fail to new a CEventSink for KRO_AcpiEvent_Btn2\n"},
    {&ControllerState::m_pEventSinkBtn1, L"KelvraBtn1", kQueryBtn1, &CButtonActions::OnBtn1Event,
     L"Kelvra: ListenToWmiEvent_Start(Btn1-ONOFF) return OK\n",
     L"Kelvra: Fail to ListenToWmiEvent_Start(Btn1-ONOFF): %s\n",
     L"Kelvra: Fail to new a CEventSink for KRO_AcpiEvent_Btn1\n"},
};

// The action as a listener callback. Once the teardown has closed the gate, an event that
// still comes in does nothing.
EventSinkCallback GatedCallback(CallbackGate& gate, CButtonActions& actions,
                                void (CButtonActions::*action)()) {
    return [&gate, &actions, action](os::IWmiObject*, CEventSink*) {
        const GatePass pass(gate);
        if (pass)
            (actions.*action)();
        return 0;
    };
}

}  // namespace

CKelvraDlg::CKelvraDlg(os::Os& os, ControllerState& state)
    : os_(os),
      state_(state),
      m_hIcon(os.windows.LoadIcon(kIdrMainFrame).value),
      ec_(os, state.ioDriver, state.ec),
      callbackGate_(os.sync),
      actions_(os, state, ec_,
               GatedCallback(callbackGate_, actions_, &CButtonActions::OnWinBriEvent)),
      osd_(os, state),
      emulation_(os, state) {
    state_.g_bDiscardVolNotify = 0;
}

CKelvraDlg::~CKelvraDlg() {
    // Without a teardown (the process is being ended) the dialog still gives back its
    // references to the sinks.
    for (const ListenerSpec& listener : kListeners) {
        if (CEventSink* sink = (state_.*listener.record).exchange(nullptr))
            sink->Release();
    }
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
    StartListeners();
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

void CKelvraDlg::StartListeners() {
    for (const ListenerSpec& listener : kListeners) {
        CEventSink* sink = new (std::nothrow) CEventSink(os_);
        if (sink == nullptr) {
            Trace(os_.debug, listener.notAllocated);
            continue;
        }
        sink->AddRef();
        sink->m_strId = listener.label;
        const int started = ListenToWmiEvent_Start(
            listener.query, sink, 0, GatedCallback(callbackGate_, actions_, listener.action));
        // Published once its start has returned: the Btn3 action restarts the brightness
        // listener, which must not happen while the initialisation is still starting it.
        (state_.*listener.record).store(sink);
        if (started)
            Trace(os_.debug, listener.started);
        else
            Trace(os_.debug, listener.startFailed, sink->m_strError);
    }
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
    callbackGate_.CloseAndWait(os_.messages);
    StopListeners();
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

void CKelvraDlg::StopListeners() {
    for (const ListenerSpec& listener : kListeners) {
        CEventSink* sink = (state_.*listener.record).exchange(nullptr);
        if (sink == nullptr)
            continue;
        ListenToWmiEvent_Stop(sink);
        sink->Release();
    }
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
