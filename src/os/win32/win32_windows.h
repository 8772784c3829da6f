#pragma once
// Windows of the desktop through the window manager. A window created with a procedure gets a
// window class of its kind's name registered by this program; the procedure lives with the
// window (in its user data) until the window is gone. A window without a procedure is of a
// system class (a "Button" reports clicks to its parent by itself).
#include "os/windows.h"

namespace kelvra::win32 {

class Win32Windows final : public os::IWindows {
  public:
    os::Result<os::WindowHandle> CreateWindow(const os::WindowSpec& spec) override;
    os::SystemError DestroyWindow(os::WindowHandle window) override;
    bool IsWindow(os::WindowHandle window) override;
    std::intptr_t DefWindowProc(os::WindowHandle window, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam) override;

    os::SystemError PostMessage(os::WindowHandle window, const os::Message& message) override;
    os::Result<std::intptr_t> SendMessage(os::WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam) override;
    os::SystemError BroadcastMessage(std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) override;

    os::SystemError ShowWindow(os::WindowHandle window, bool show) override;
    bool IsWindowVisible(os::WindowHandle window) override;
    os::SystemError SetWindowPos(os::WindowHandle window, os::ZOrder zOrder, int x, int y,
                                 int width, int height, std::uint32_t flags) override;
    os::Result<os::WindowRect> GetWindowRect(os::WindowHandle window) override;
    os::SystemError ModifyStyleEx(os::WindowHandle window, std::uint32_t remove,
                                  std::uint32_t add) override;
    os::Result<std::uint32_t> GetExStyle(os::WindowHandle window) override;
    os::SystemError SetLayeredWindowAttributes(os::WindowHandle window,
                                               std::uint8_t alpha) override;

    os::Result<os::IconHandle> LoadIcon(std::uint32_t resourceId) override;

    os::Result<os::WindowHandle> GetDlgItem(os::WindowHandle dialog,
                                            std::uint32_t controlId) override;
    os::SystemError EnableWindow(os::WindowHandle window, bool enable) override;
    bool IsWindowEnabled(os::WindowHandle window) override;

    // Runs the dialog resource `dialog.resourceId` of the program; the rest of the template
    // describes that resource.
    os::Result<std::intptr_t> DialogBox(const os::DialogTemplate& dialog,
                                        os::WindowProcedure dialogProcedure) override;
    os::SystemError EndDialog(os::WindowHandle dialog, std::intptr_t result) override;
};

}  // namespace kelvra::win32
