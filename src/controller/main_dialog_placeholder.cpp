#include "controller/main_dialog_placeholder.h"

#include "base/trace.h"

namespace kelvra {

CKelvraDlg::CKelvraDlg(os::Os& os, ControllerState& state) : os_(os), state_(state) {}

void CKelvraDlg::OnInitDialog() {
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

int CKelvraDlg::DoModal() {
    OnInitDialog();
    os::Message message;
    while (os_.messages.GetMessage(message)) {
        os_.messages.TranslateMessage(message);
        os_.messages.DispatchMessage(message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace kelvra
