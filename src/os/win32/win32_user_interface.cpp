/*
 * Shows a message box and returns once it has been closed. Which button was pressed is not passed
 * on, so the style only affects appearance and behaviour.
 */
#include "os/win32/win32_user_interface.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

void Win32UserInterface::MessageBox(os::WindowHandle owner, std::wstring_view text,
                                    std::wstring_view caption, std::uint32_t style) {
    const std::wstring terminatedText(text);
    const std::wstring terminatedCaption(caption);
    ::MessageBoxW(reinterpret_cast<HWND>(owner), terminatedText.c_str(), terminatedCaption.c_str(),
                  style);
}

}  // namespace kelvra::win32
