/*
 * Creates two bare pop-up windows and keeps their handles, which also serve as the sign that the
 * initialisation succeeded: while either is 0, a press is traced and nothing more. DeleteWindows
 * sets both back to 0, so a failed OSDUI_Init and a finished teardown leave the same state, and a
 * repeated call finds nothing to destroy.
 */
#include "controller/osd_presentation_placeholder.h"

#include "base/trace.h"
#include "controller/monitor_power.h"
#include "os/windows.h"

namespace kelvra {

namespace {
constexpr std::uint32_t kWinVerWindows8 = 602;

os::Result<os::WindowHandle> CreateOsdWindow(os::Os& os, const wchar_t* kind) {
    os::WindowSpec spec;
    spec.kind = kind;
    spec.style = os::kWsPopup;
    // No visible style is given, so the window is created hidden.
    spec.exStyle = os::kWsExLayered | os::kWsExToolWindow | os::kWsExTopmost;
    os::IWindows& windows = os.windows;
    // The window interface is captured by reference and must outlive every window created here.
    spec.procedure = [&windows](os::WindowHandle window, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam) {
        return windows.DefWindowProc(window, message, wParam, lParam);
    };
    return os.windows.CreateWindow(spec);
}
}  // namespace

COsdPresentation::COsdPresentation(os::Os& os, ControllerState& state) : os_(os), state_(state) {}

int COsdPresentation::OSDUI_Init() {
    state_.osdUi = state_.settingsFile.ReadOsdUi();
    const os::Result<os::WindowHandle> select = CreateOsdWindow(os_, L"KelvraSelectWnd");
    if (!select.ok()) {
        state_.g_strOsdInitError = L"Create SelectWnd ERR";
        return 0;
    }
    selectWnd_ = select.value;
    const os::Result<os::WindowHandle> upDn = CreateOsdWindow(os_, L"KelvraUpDnWnd");
    if (!upDn.ok()) {
        state_.g_strOsdInitError = L"Create UpDn ERR";
        // Takes the selection window away again, so that no handle stays set after the failure.
        DeleteWindows();
        return 0;
    }
    upDnWnd_ = upDn.value;
    return 1;
}

void COsdPresentation::OnOsdButtonClicked(std::int32_t button) {
    const std::uint32_t monitorOn = state_.MonitorIsOnFlag.load();
    Trace(os_.debug, L"Kelvra: Btn(%d) Clicked, MonitorIsOn=%d,\n", button, monitorOn);
    if (selectWnd_ == 0 || upDnWnd_ == 0)
        return;
    if (state_.WinVer < kWinVerWindows8 || button != 3)
        return;
    if (!MonitorPowerGuardPasses(os_, state_))
        return;
    if (monitorOn != 0)
        PostMonitorPowerOff(os_);
    else
        PostMonitorPowerOn(os_);
}

void COsdPresentation::WaitForFadeThread() {}

void COsdPresentation::DeleteWindows() {
    // Goes over the addresses of the members, so that the zero is written to them and not to
    // copies.
    for (os::WindowHandle* window : {&selectWnd_, &upDnWnd_}) {
        if (*window != 0)
            os_.windows.DestroyWindow(*window);
        *window = 0;
    }
}

}  // namespace kelvra
