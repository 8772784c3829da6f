/*
 * Keeps the virtual panel's windows in a table by handle, and the top-level ones also in a z-order
 * list, front first. A window whose thread or process has ended is not removed at that moment but
 * when Find next looks it up. Messages are sent or posted to the window's thread, and Call picks
 * who answers a sent one: the program's procedure, the built-in button or the default handling.
 * Since Find may erase from both containers, loops that call it walk a copy.
 */
#include "os/sim/machine/virtual_desktop.h"

#include <algorithm>

#include "os/sim/machine/tsan_edges.h"
#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

namespace {
bool IsTopMost(const VirtualWindow& window) {
    return (window.exStyle & os::kWsExTopmost) != 0;
}
}  // namespace

VirtualDesktop::VirtualDesktop(VirtualMachine& machine) : machine_(machine) {}

// The thread is checked first, so a window dies with its thread even while its process runs on.
bool VirtualDesktop::Alive(const VirtualWindow& window) {
    if (machine_.scheduler().IsFinished(window.threadId))
        return false;
    if (window.processId == 0)
        return true;  // a window of the host's own thread
    const SimProcess* process = machine_.FindProcess(window.processId);
    return process != nullptr && process->running();
}

// Drops the window and all its descendants without sending them a message. The list grows while it
// is walked: with 8 the parent of 12 and 12 the parent of 16, it becomes 8, 12, 16. Erasing waits
// until the list is complete, because the search iterates over the same table.
void VirtualDesktop::Forget(os::WindowHandle handle) {
    std::vector<os::WindowHandle> gone{handle};
    for (std::size_t i = 0; i < gone.size(); ++i) {
        for (const auto& [child, window] : windows_) {
            if (window->parent == gone[i])
                gone.push_back(child);
        }
    }
    for (os::WindowHandle window : gone) {
        windows_.erase(window);
        std::erase(zOrder_, window);
    }
}

// The pointer keeps the record alive even after the window is forgotten, so holding one does not
// prove that the window still exists; code that let others run in between must call Find again.
VirtualDesktop::WindowPtr VirtualDesktop::Find(os::WindowHandle handle) {
    auto it = windows_.find(handle);
    if (it == windows_.end())
        return nullptr;
    if (!Alive(*it->second)) {
        Forget(handle);
        return nullptr;
    }
    return it->second;
}

os::WindowHandle VirtualDesktop::Create(VirtualWindow window) {
    const os::WindowHandle handle = nextHandle_;
    nextHandle_ += 4;
    window.handle = handle;
    auto record = std::make_shared<VirtualWindow>(std::move(window));
    windows_.emplace(handle, record);
    if (record->parent == 0)
        Place(*record, os::ZOrder::kTop);
    // The window is in the table and the z-order before its procedure runs, so its handle already
    // works there. An answer of -1 drops it again with no kWmDestroy, and the caller gets 0.
    if (Call(record, os::kWmCreate, 0, 0) == -1) {
        Forget(handle);
        return 0;
    }
    return handle;
}

// The window hears of its end before its children do, while all of them can still be found. A
// child that the procedure has already destroyed is no longer listed.
void VirtualDesktop::Destroy(os::WindowHandle handle) {
    WindowPtr window = Find(handle);
    if (!window)
        return;
    Call(window, os::kWmDestroy, 0, 0);
    for (const WindowPtr& child : ChildrenOf(handle))
        Destroy(child->handle);
    Forget(handle);
}

std::vector<VirtualDesktop::WindowPtr> VirtualDesktop::ChildrenOf(os::WindowHandle parent) {
    std::vector<WindowPtr> children;
    for (const auto& [handle, window] : windows_) {
        if (window->parent == parent)
            children.push_back(window);
    }
    return children;
}

std::vector<VirtualDesktop::WindowPtr> VirtualDesktop::TopLevel(
    std::optional<std::uint32_t> sessionId) {
    std::vector<WindowPtr> windows;
    const std::vector<os::WindowHandle> order = zOrder_;
    for (os::WindowHandle handle : order) {
        WindowPtr window = Find(handle);
        if (window && (!sessionId || window->sessionId == *sessionId))
            windows.push_back(std::move(window));
    }
    return windows;
}

// Puts a top-level window at the front of its band. With A and B top-most and C not, the order A,
// B, C becomes A, B, D, C when D is placed with kTop, and D, A, B, C with kTopMost. Child windows
// never enter the list.
void VirtualDesktop::Place(VirtualWindow& window, os::ZOrder zOrder) {
    if (window.parent != 0)
        return;
    const bool listed = std::ranges::find(zOrder_, window.handle) != zOrder_.end();
    switch (zOrder) {
        case os::ZOrder::kUnchanged:
            // A window not yet listed has no place to keep and goes on top of its band.
            if (listed)
                return;
            break;
        case os::ZOrder::kTop:
            break;
        case os::ZOrder::kTopMost:
            window.exStyle |= os::kWsExTopmost;
            break;
        case os::ZOrder::kNoTopMost:
            // A window outside the top-most band keeps its place.
            if (listed && !IsTopMost(window))
                return;
            window.exStyle &= ~os::kWsExTopmost;
            break;
    }
    // Erased before the position is sought, since erasing would invalidate the iterator and the
    // handle must not be listed twice.
    std::erase(zOrder_, window.handle);
    // The top-most band leads the z-order; a window goes on top of its band.
    auto position = zOrder_.begin();
    if (!IsTopMost(window)) {
        position = std::ranges::find_if(zOrder_, [this](os::WindowHandle handle) {
            auto it = windows_.find(handle);
            return it == windows_.end() || !IsTopMost(*it->second);
        });
    }
    zOrder_.insert(position, window.handle);
}

// A child's rectangle is relative to its parent, so the left and top of each ancestor are added up
// the chain. With a parent at left 100, a child from 10 to 60 lies from 110 to 160; both edges
// move alike, so the size stays.
os::WindowRect VirtualDesktop::ScreenRect(const VirtualWindow& window) {
    os::WindowRect rect = window.rect;
    for (os::WindowHandle parent = window.parent; parent != 0;) {
        auto it = windows_.find(parent);
        if (it == windows_.end())
            break;
        rect.left += it->second->rect.left;
        rect.right += it->second->rect.left;
        rect.top += it->second->rect.top;
        rect.bottom += it->second->rect.top;
        parent = it->second->parent;
    }
    return rect;
}

// A child shows only when every ancestor is visible too; one whose parent is gone from the table
// does not.
bool VirtualDesktop::IsVisible(const VirtualWindow& window) {
    if ((window.style & os::kWsVisible) == 0)
        return false;
    if (window.parent == 0)
        return true;
    auto it = windows_.find(window.parent);
    return it != windows_.end() && IsVisible(*it->second);
}

std::intptr_t VirtualDesktop::Call(const WindowPtr& window, std::uint32_t message,
                                   std::uintptr_t wParam, std::intptr_t lParam) {
    // The program's procedure runs as the program's code.
    auto callProcedure = [&] {
        // The scope covers the procedure alone; the default handling that may follow runs as
        // kernel code again.
        const tsan::UserCode user;
        return window->procedure(window->handle, message, wParam, lParam);
    };
    if (window->procedure && window->isDialog) {
        // A dialog procedure answers whether it handled the message; the dialog manager gives
        // the others the default handling (a dialog is not destroyed by WM_CLOSE).
        const std::intptr_t handled = callProcedure();
        if (handled != 0 || message == os::kWmClose)
            return handled;
        return DefWindowProc(window->handle, message, wParam, lParam);
    }
    if (window->procedure)
        return callProcedure();
    if (SameNameIgnoringCase(window->kind, os::kButtonKind))
        return ButtonProcedure(window, message);
    return DefWindowProc(window->handle, message, wParam, lParam);
}

std::intptr_t VirtualDesktop::ButtonProcedure(const WindowPtr& button, std::uint32_t message) {
    if (message != os::kBmClick)
        return DefWindowProc(button->handle, message, 0, 0);
    // A disabled button takes no clicks.
    if ((button->style & os::kWsDisabled) == 0 && button->parent != 0) {
        Send(button->parent, os::kWmCommand, os::CommandWParam(button->controlId, os::kBnClicked),
             static_cast<std::intptr_t>(button->handle));
    }
    return 0;
}

std::intptr_t VirtualDesktop::DefWindowProc(os::WindowHandle handle, std::uint32_t message,
                                            std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == os::kWmClose) {
        WindowPtr window = Find(handle);
        // Only the window's own thread may destroy it by closing; from another thread the message
        // has no effect here.
        if (window && window->threadId == machine_.scheduler().CurrentThreadId())
            Destroy(handle);
    }
    if (message == os::kWmSetIcon) {
        // Keeps the icon and answers with the one it replaces.
        WindowPtr window = Find(handle);
        if (!window)
            return 0;
        // Any wParam other than kIconBig means the small icon.
        os::IconHandle& slot = wParam == os::kIconBig ? window->bigIcon : window->smallIcon;
        const os::IconHandle previous = slot;
        slot = static_cast<os::IconHandle>(lParam);
        return static_cast<std::intptr_t>(previous);
    }
    return 0;
}

std::optional<std::intptr_t> VirtualDesktop::Send(os::WindowHandle handle, std::uint32_t message,
                                                  std::uintptr_t wParam, std::intptr_t lParam) {
    WindowPtr window = Find(handle);
    if (!window)
        return std::nullopt;
    // No value means there was no window to send to, while 0 may also mean that it went away
    // before its thread took the message. The lambda holds its own copy of the pointer, so the
    // record outlives the wait.
    return machine_.messages().SendToThread(window->threadId, [=, this] {
        // The window may have been destroyed while the message waited.
        return Find(handle) ? Call(window, message, wParam, lParam) : 0;
    });
}

bool VirtualDesktop::Post(os::WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    WindowPtr window = Find(handle);
    return window &&
           machine_.messages().Deliver(window->threadId, {handle, message, wParam, lParam});
}

// The values must stand in the order of WindowInfo's fields. Visibility takes the ancestors into
// account, the enabled flag only the window's own style.
WindowInfo VirtualDesktop::InfoOf(const WindowPtr& window) {
    return WindowInfo{
        window->handle,    window->threadId,    window->processId,
        window->kind,      window->title,       window->style,
        window->exStyle,   ScreenRect(*window), window->parent,
        window->controlId, window->alpha,       window->bigIcon,
        window->smallIcon, IsVisible(*window),  (window->style & os::kWsDisabled) == 0};
}

std::vector<WindowInfo> VirtualDesktop::WindowsOf(std::uint32_t processId) {
    // Collected first and looked up afterwards, because Find may erase from the table being
    // iterated.
    std::vector<WindowPtr> owned;
    for (const auto& [handle, window] : windows_) {
        if (window->processId == processId)
            owned.push_back(window);
    }
    std::vector<WindowInfo> infos;
    for (const WindowPtr& window : owned) {
        if (Find(window->handle))
            infos.push_back(InfoOf(window));
    }
    return infos;
}

std::optional<WindowInfo> VirtualDesktop::Describe(os::WindowHandle handle) {
    WindowPtr window = Find(handle);
    if (!window)
        return std::nullopt;
    return InfoOf(window);
}

std::optional<WindowInfo> VirtualDesktop::FindByKind(std::uint32_t processId,
                                                     std::wstring_view kind) {
    for (WindowInfo& info : WindowsOf(processId)) {
        if (SameNameIgnoringCase(info.kind, kind))
            return std::move(info);
    }
    return std::nullopt;
}

std::vector<os::WindowHandle> VirtualDesktop::ZOrder() {
    std::vector<os::WindowHandle> order;
    for (const WindowPtr& window : TopLevel(std::nullopt))
        order.push_back(window->handle);
    return order;
}

// kClicked means that the click was posted, not that the parent has handled it. ButtonProcedure
// checks the disabled style again, as it may change while the message waits.
ClickResult VirtualDesktop::Click(const WindowPtr& button) {
    if ((button->style & os::kWsDisabled) != 0)
        return ClickResult::kDisabled;
    Post(button->handle, os::kBmClick, 0, 0);
    return ClickResult::kClicked;
}

ClickResult VirtualDesktop::ClickControl(std::uint32_t processId, std::uint32_t controlId) {
    for (const WindowInfo& info : WindowsOf(processId)) {
        // Only child windows count as controls; of several with the same id, the first one listed
        // is clicked.
        if (info.parent != 0 && info.controlId == controlId)
            return Click(Find(info.handle));
    }
    return ClickResult::kNoSuchControl;
}

ClickResult VirtualDesktop::ClickControl(std::uint32_t processId, std::wstring_view text) {
    for (const WindowInfo& info : WindowsOf(processId)) {
        // The text must match exactly, case included, unlike the kind in FindByKind.
        if (info.parent != 0 && info.title == text)
            return Click(Find(info.handle));
    }
    return ClickResult::kNoSuchControl;
}

}  // namespace kelvra::sim
