#pragma once
// The windows of the virtual panel. A window belongs to the thread that created it and to that
// thread's process; it goes when the thread ends or the process ends (without WM_DESTROY: the
// code of an ended thread is never called again). Each session has its own desktop: a
// broadcast reaches the top-level windows of the sender's session. Windows draw no frame here,
// so a window's rectangle is its client area. Host-side queries and clicks serve the tests and
// the runner.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/windows.h"

namespace kelvra::sim {

class VirtualMachine;

struct VirtualWindow {
    os::WindowHandle handle = 0;
    std::uint32_t threadId = 0;
    std::uint32_t processId = 0;
    std::uint32_t sessionId = 0;
    std::wstring kind;
    std::wstring title;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    os::WindowRect rect;  // a child's relative to its parent, a top-level window's on the screen
    os::WindowHandle parent = 0;
    std::uint32_t controlId = 0;
    // Set by SetLayeredWindowAttributes.
    std::optional<std::uint8_t> alpha;
    // Set by WM_SETICON.
    os::IconHandle bigIcon = 0;
    os::IconHandle smallIcon = 0;
    // None: the built-in behaviour of the kind (a button reports clicks to its parent).
    os::WindowProcedure procedure;
    // A dialog run by DialogBox; `dialogResult` is set once EndDialog has ended it.
    bool isDialog = false;
    std::optional<std::intptr_t> dialogResult;
};

// What the host sees of a window.
struct WindowInfo {
    os::WindowHandle handle = 0;
    std::uint32_t threadId = 0;
    std::uint32_t processId = 0;
    std::wstring kind;
    std::wstring title;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    os::WindowRect screenRect;
    os::WindowHandle parent = 0;
    std::uint32_t controlId = 0;
    std::optional<std::uint8_t> alpha;
    os::IconHandle bigIcon = 0;
    os::IconHandle smallIcon = 0;
    bool visible = false;  // it and every window it sits in
    bool enabled = false;
};

enum class ClickResult { kClicked, kNoSuchControl, kDisabled };

class VirtualDesktop {
  public:
    using WindowPtr = std::shared_ptr<VirtualWindow>;

    explicit VirtualDesktop(VirtualMachine& machine);

    // --- The window manager, for the processes' window services.

    // Adds the window on top of its band of the z-order (top-level windows), sends it WM_CREATE
    // and returns its handle; 0 when the procedure refused the creation.
    os::WindowHandle Create(VirtualWindow window);
    // Sends WM_DESTROY to the window, then destroys its children, and removes them all.
    void Destroy(os::WindowHandle handle);
    // The live window, or none when there is no such window or its thread or process has ended.
    WindowPtr Find(os::WindowHandle handle);
    std::vector<WindowPtr> ChildrenOf(os::WindowHandle parent);
    // The live top-level windows of the session, front to back; every session's for none.
    std::vector<WindowPtr> TopLevel(std::optional<std::uint32_t> sessionId);
    // Moves the top-level window in the z-order (and into or out of the top-most band).
    void Place(VirtualWindow& window, os::ZOrder zOrder);
    os::WindowRect ScreenRect(const VirtualWindow& window);
    bool IsVisible(const VirtualWindow& window);

    // Calls the window's procedure on the calling thread, or its kind's built-in behaviour.
    std::intptr_t Call(const WindowPtr& window, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam);
    // Calls the procedure on its owner thread (see os::IWindows::SendMessage); none when the
    // window or its thread has gone.
    std::optional<std::intptr_t> Send(os::WindowHandle handle, std::uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam);
    // Into the owner thread's queue; false when the window has gone.
    bool Post(os::WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
              std::intptr_t lParam);
    std::intptr_t DefWindowProc(os::WindowHandle handle, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam);

    // --- Host side.

    // Every live window of the process, top-level ones and controls, in creation order.
    std::vector<WindowInfo> WindowsOf(std::uint32_t processId);
    std::optional<WindowInfo> Describe(os::WindowHandle handle);
    // The process's first window of the kind (the window class, in any letter case), in creation
    // order.
    std::optional<WindowInfo> FindByKind(std::uint32_t processId, std::wstring_view kind);
    // The top-level windows of every session, front to back.
    std::vector<os::WindowHandle> ZOrder();
    // Clicks a button of the process as the user would: its owner thread handles the click
    // when it next retrieves messages, and the button reports WM_COMMAND to its parent.
    ClickResult ClickControl(std::uint32_t processId, std::uint32_t controlId);
    ClickResult ClickControl(std::uint32_t processId, std::wstring_view text);

  private:
    bool Alive(const VirtualWindow& window);
    void Forget(os::WindowHandle handle);
    WindowInfo InfoOf(const WindowPtr& window);
    ClickResult Click(const WindowPtr& button);
    std::intptr_t ButtonProcedure(const WindowPtr& button, std::uint32_t message);

    VirtualMachine& machine_;
    std::map<os::WindowHandle, WindowPtr> windows_;  // handles grow, so this is creation order
    std::vector<os::WindowHandle> zOrder_;           // top-level windows, front to back
    os::WindowHandle nextHandle_ = 0x10010;
};

}  // namespace kelvra::sim
