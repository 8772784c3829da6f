// The smallest Windows GUI program that stays up: one hidden window and its message loop. Built
// with the same tool chain, options and manifest as Kelvra.exe, it gives the base line that
// tools/wine-measure.sh sets Kelvra's idle memory and processor time against.
#include <windows.h>

namespace {

LRESULT CALLBACK MinimalWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MinimalWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"KelvraMinimalWindow";
    if (::RegisterClassW(&windowClass) == 0)
        return 1;
    if (::CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"Minimal", WS_POPUP, 0, 0,
                          0, 0, nullptr, nullptr, instance, nullptr) == nullptr)
        return 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
