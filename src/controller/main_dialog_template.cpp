#include "controller/main_dialog_template.h"

namespace kelvra {

namespace {
// WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS: a popup with
// caption and modal frame, initially visible.
constexpr std::uint32_t kMainDialogStyle = 0x90C000C8;
}  // namespace

const os::DialogTemplate& MainDialogTemplate() {
    static const os::DialogTemplate dialog{
        kIddKelvraDialog,
        L"Kelvra",
        kMainDialogStyle,
        0,
        0,
        320,
        178,
        L"MS Shell Dlg",
        8,
        {
            {kIdcBtn1, L"Btn1", 7, 7, 50, 14},
            {kIdcBtn2, L"Btn2", 7, 23, 50, 14},
            {kIdcBtn3, L"Btn3", 7, 39, 50, 14},
            {kIdcExit, L"Exit", 76, 7, 50, 14},
            {kIdcStartEmulation, L"Start Emulation", 140, 7, 66, 14},
            {kIdcStopEmulation, L"Stop Emulation", 140, 24, 65, 14, true},
        }};
    return dialog;
}

}  // namespace kelvra
