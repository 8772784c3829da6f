/*
 * Starts and stops Windows facilities a GUI program relies on, namely common controls, COM and
 * GDI+, and registers window messages by name.
 */
#include "os/win32/win32_runtime.h"

#include <string>

#include "os/win32/win32_api.h"
// GDI+ after the base headers it builds on.
#include <gdiplus.h>

namespace kelvra::win32 {

void Win32Runtime::InitCommonControls() {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof(classes);
    classes.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&classes);
}

os::HResult Win32Runtime::CoInitializeEx() {
    // Each successful call, S_FALSE included, needs one CoUninitialize on the same thread.
    return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void Win32Runtime::CoUninitialize() {
    ::CoUninitialize();
}

int Win32Runtime::GdiplusStartup(std::uintptr_t& token) {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    // ULONG_PTR and std::uintptr_t can be distinct types in a 32-bit build, so the token is
    // received natively and then copied.
    ULONG_PTR nativeToken = 0;
    // The output argument may be null only because the background thread is not suppressed.
    const Gdiplus::Status status = Gdiplus::GdiplusStartup(&nativeToken, &input, nullptr);
    token = nativeToken;
    return static_cast<int>(status);
}

void Win32Runtime::GdiplusShutdown(std::uintptr_t token) {
    Gdiplus::GdiplusShutdown(token);
}

std::uint32_t Win32Runtime::RegisterWindowMessage(std::wstring_view name) {
    const std::wstring terminatedName(name);
    return ::RegisterWindowMessageW(terminatedName.c_str());
}

}  // namespace kelvra::win32
