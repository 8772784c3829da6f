#include "controller/kelvra_dlg.h"

#include "base/firmware_buttons.h"
#include "base/outcome.h"
#include "base/trace.h"
#include "controller/main_dialog_template.h"
#include "os/windows.h"

namespace kelvra {

namespace {

constexpr std::uint32_t kIdrMainFrame = 128;

// The five subscriptions, in the order the initialisation starts them, with their names in the
// trace: the firmware's buttons and Windows brightness changes.
std::vector<EventListener> ControllerListeners(ButtonActions& actions) {
    const auto on = [&actions](void (ButtonActions::*action)()) {
        return [&actions, action] { (actions.*action)(); };
    };
    return {
        {ShippedButton("Btn3").eventClass, L"KelvraBtn3", on(&ButtonActions::OnBtn3Event),
         L"Btn3-Bri", L"Btn3-Bri"},
        {kWmiBrightnessEventClass, kWmiBrightnessListener, on(&ButtonActions::OnWinBriEvent),
         L"Wmi-Bri", L"Wmi-Bri"},
        {ShippedButton("Btn4").eventClass, L"KelvraBtn4", on(&ButtonActions::OnBtn4Event),
         L"Btn4-Bri", L"Btn4-Vol"},
        {ShippedButton("Btn2").eventClass, L"KelvraBtn2", on(&ButtonActions::OnBtn2Event),
         L"Btn2-Rotate", L"Btn2-Rotate"},
        {ShippedButton("Btn1").eventClass, L"KelvraBtn1", on(&ButtonActions::OnBtn1Event),
         L"Btn1-ONOFF", L"Btn1-ONOFF"},
    };
}

}  // namespace

MainDialog::MainDialog(os::Os& os, const InstanceFacts& facts, const ISettingsSource& settings,
                       IoDriver& io)
    : os_(os),
      facts_(facts),
      settings_(settings),
      io_(io),
      icon_(os.windows.LoadIcon(kIdrMainFrame).value),
      console_(os, facts_),
      monitorPower_(os.sync),
      volume_(os),
      ec_(os, io),
      callbackGate_(std::make_shared<CallbackGate>(os.sync)),
      actions_(os, facts_, console_, ec_, volume_, monitorPower_, listeners_),
      osd_(os, settings, facts_, monitorPower_),
      emulation_(os, facts_.osdUiMessage),
      listeners_(os, callbackGate_, ControllerListeners(actions_)) {}

int MainDialog::DoModal() {
    const os::Result<std::intptr_t> result = os_.windows.DialogBox(
        MainDialogTemplate(), [this](os::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
            if (windowHandle == 0)
                windowHandle = window;
            return DialogProc(message, wParam, lParam);
        });
    if (!result.ok())
        return -1;
    return static_cast<int>(result.value);
}

std::intptr_t MainDialog::DialogProc(std::uint32_t message, std::uintptr_t wParam,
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

int MainDialog::OnInitDialog() {
    if (icon_ != 0) {
        os_.windows.SendMessage(windowHandle, os::kWmSetIcon, os::kIconBig,
                                static_cast<std::intptr_t>(icon_));
        os_.windows.SendMessage(windowHandle, os::kWmSetIcon, os::kIconSmall,
                                static_cast<std::intptr_t>(icon_));
    }
    const Outcome<void> osdReady = osd_.InitOsd();
    monitorPower_.SetGuardTime(osd_.Settings().monitorPowerChangeWaitMs);
    if (!osdReady.ok()) {
        os_.ui.MessageBox(windowHandle, osdReady.error(), L"Kelvra - OSDUI_Init", os::kMbIconError);
        os_.messages.PostQuitMessage(1);
        return 1;
    }

    // No task-bar button, no area, not shown: the dialog is reached only through its messages.
    os_.windows.ModifyStyleEx(windowHandle, os::kWsExAppWindow, os::kWsExToolWindow);
    os_.windows.SetWindowPos(windowHandle, os::ZOrder::kNoTopMost, 0, 0, 0, 0, os::kSwpHideWindow);

    // A listener's callback may run as soon as its start returns; the components it uses exist
    // since the dialog was made.
    listeners_.Start();
    RegisterNotifications();
    TraceWindowStationNames();

    io_.DetectCpuVendor();
    gpio_ = settings_.ReadGpio();
    volume_.Open(windowHandle);
    ec_.UseSettings(settings_.ReadEc());
    OpenIoDriver();

    gpioPoller_ = std::make_unique<GpioPoller>(os_, io_, gpio_);
    gpioPoller_->StartThreads();

    Trace(os_.debug, L"Kelvra: MainDlgInit OK\n");
    return 1;
}

void MainDialog::RegisterNotifications() {
    const os::Result<os::PowerNotifyHandle> power =
        os_.power.RegisterPowerSettingNotification(windowHandle, os::kGuidMonitorPowerOn);
    if (power.ok() && power.value != 0) {
        powerNotify_ = power.value;
    } else {
        Trace(os_.debug, L"Kelvra: RegisterPowerSettingNotification() ERR %lu\n", power.error);
    }
    const os::SystemError session =
        os_.sessionNotifications.WTSRegisterSessionNotification(windowHandle);
    if (session == os::error::kSuccess) {
        sessionNotifyRegistered_ = true;
    } else {
        Trace(os_.debug, L"Kelvra: WTSRegisterSessionNotification() ERR %lu\n", session);
    }
}

void MainDialog::TraceWindowStationNames() {
    const os::Result<std::wstring> station = os_.windowStation.GetProcessWindowStationName();
    if (station.ok())
        Trace(os_.debug, L"Kelvra: ProcessWorkStation=%s\n", station.value);
    const os::Result<std::wstring> desktop = os_.windowStation.GetThreadDesktopName();
    if (desktop.ok())
        Trace(os_.debug, L"Kelvra: ThreadDesktop=%s\n", desktop.value);
}

void MainDialog::OpenIoDriver() {
    // The port driver on Intel machines, the memory-map driver on AMD ones; without a driver
    // every EC and GPIO access fails on its own later.
    const Outcome<void> opened = io_.cpuIsIntel != 0 ? io_.InitIoDriver() : io_.InitMemMapDriver();
    if (!opened.ok())
        Trace(os_.debug, L"Kelvra: Fail to InitDriver: %s\n", opened.error());
}

void MainDialog::OnDestroy() {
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
    volume_.Close();

    if (sessionNotifyRegistered_) {
        os_.sessionNotifications.WTSUnRegisterSessionNotification(windowHandle);
        sessionNotifyRegistered_ = false;
    }
    if (powerNotify_ != 0) {
        os_.power.UnregisterPowerSettingNotification(powerNotify_);
        powerNotify_ = 0;
    }

    // The fade thread and the OSD windows it draws on, in that order.
    osd_.Shutdown();
}

void MainDialog::OnCommand(std::uint32_t controlId) {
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
            endedByExit_ = os_.windows.EndDialog(windowHandle, os::kIdOk) == os::error::kSuccess;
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

void MainDialog::OnStartEmulation() {
    SetButtonEnabled(kIdcStartEmulation, false);
    emulation_.Start();
    SetButtonEnabled(kIdcStopEmulation, true);
}

void MainDialog::OnStopEmulation() {
    SetButtonEnabled(kIdcStopEmulation, false);
    emulation_.Stop();
    SetButtonEnabled(kIdcStartEmulation, true);
}

void MainDialog::SetButtonEnabled(std::uint32_t controlId, bool enabled) {
    const os::Result<os::WindowHandle> button = os_.windows.GetDlgItem(windowHandle, controlId);
    if (button.ok())
        os_.windows.EnableWindow(button.value, enabled);
}

}  // namespace kelvra
