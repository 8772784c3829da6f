#pragma once
// The window services of one process of the virtual machine: its threads create, post to,
// send to and run dialogs on the virtual desktop. Every step can be failed through the fault
// injector under the name of its Win32 function ("CreateWindowExW", "PostMessageW",
// "SendMessageW", "DialogBoxParamW", ...).
#include <cstdint>

#include "os/sim/machine/virtual_desktop.h"
#include "os/windows.h"

namespace kelvra::sim {

class VirtualMachine;

// Dialog units of an 8-point dialog font at 96 DPI: a quarter of the 6-pixel average character
// width across, an eighth of the 13-pixel character height down.
// The icon resource every Kelvra.exe carries, and the handle LoadIcon gives for it.
inline constexpr std::uint32_t kProgramIconResource = 128;
inline constexpr os::IconHandle kProgramIconHandle = 0x10080;
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

class SimWindows final : public os::IWindows {
  public:
    SimWindows(VirtualMachine& machine, std::uint32_t processId, std::uint32_t sessionId)
        : machine_(machine), processId_(processId), sessionId_(sessionId) {}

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

    os::Result<os::WindowHandle> GetDlgItem(os::WindowHandle dialog,
                                            std::uint32_t controlId) override;
    // The program's one icon resource, 128, as every Kelvra.exe has.
    os::Result<os::IconHandle> LoadIcon(std::uint32_t resourceId) override;
    os::SystemError EnableWindow(os::WindowHandle window, bool enable) override;
    bool IsWindowEnabled(os::WindowHandle window) override;

    os::Result<std::intptr_t> DialogBox(const os::DialogTemplate& dialog,
                                        os::WindowProcedure dialogProcedure) override;
    os::SystemError EndDialog(os::WindowHandle dialog, std::intptr_t result) override;

  private:
    VirtualDesktop& Desktop();
    std::optional<os::SystemError> Fault(std::string_view step);
    std::uint32_t CallingThread();
    // Creates the dialog window with its controls; 0 when it could not be created.
    os::WindowHandle CreateDialogWindow(const os::DialogTemplate& dialog);
    // Runs the calling thread's messages until the dialog ends, is destroyed, or a quit message
    // comes.
    os::Result<std::intptr_t> RunModalLoop(os::WindowHandle dialog);

    VirtualMachine& machine_;
    const std::uint32_t processId_;
    const std::uint32_t sessionId_;
};

}  // namespace kelvra::sim
