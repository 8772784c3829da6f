#include "controller/main_dialog_placeholder.h"

#include "base/trace.h"
#include "controller/main_dialog_template.h"

namespace kelvra {

CKelvraDlg::CKelvraDlg(os::Os& os, ControllerState& state) : os_(os), state_(state) {}

void CKelvraDlg::OnInitDialog(os::WindowHandle dialog) {
    // No task-bar button, no area, out of the top-most band, hidden.
    os_.windows.ModifyStyleEx(dialog, os::kWsExAppWindow, os::kWsExToolWindow);
    os_.windows.SetWindowPos(dialog, os::ZOrder::kNoTopMost, 0, 0, 0, 0, os::kSwpHideWindow);

    state_.ioDriver.DetectCpuVendor();
    state_.gpio = state_.settingsFile.ReadGpio();
    state_.ec = state_.settingsFile.ReadEc();
    // The port driver on Intel machines, the memory-map driver on AMD ones; without a driver
    // every EC and GPIO access fails on its own later.
    std::wstring errorText;
    const int opened = state_.ioDriver.g_bIntelCpu != 0
                           ? state_.ioDriver.InitIoDriver(errorText)
                           : state_.ioDriver.InitMemMapDriver(errorText);
    if (opened == 0)
        Trace(os_.debug, L"Kelvra: Fail to InitDriver: %s\n", errorText);
}

std::intptr_t CKelvraDlg::DialogProc(os::WindowHandle dialog, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t) {
    if (message == os::kWmInitDialog) {
        OnInitDialog(dialog);
        return 1;  // the dialog sets the focus
    }
    if (message == os::kWmCommand && os::CommandControlId(wParam) == kIdcExit) {
        os_.windows.EndDialog(dialog, os::kIdOk);
        return 1;
    }
    return 0;
}

int CKelvraDlg::DoModal() {
    const os::Result<std::intptr_t> result = os_.windows.DialogBox(
        MainDialogTemplate(),
        [this](os::WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) { return DialogProc(dialog, message, wParam, lParam); });
    return static_cast<int>(result.value);
}

}  // namespace kelvra
