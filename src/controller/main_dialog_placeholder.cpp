#include "controller/main_dialog_placeholder.h"

namespace kelvra {

CKelvraDlg::CKelvraDlg(os::Os& os, ControllerState& state) : os_(os), state_(state) {}

int CKelvraDlg::DoModal() {
    os::Message message;
    while (os_.messages.GetMessage(message)) {
        os_.messages.TranslateMessage(message);
        os_.messages.DispatchMessage(message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace kelvra
