#include "os/win32/win32_windows.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

// The procedure of one window. A procedure may destroy its own window, so the record outlives
// WM_NCDESTROY until the outermost call of the procedure has returned.
struct WindowSlot {
    os::WindowProcedure procedure;
    int depth = 0;
    bool windowGone = false;
    // A dialog: whether EndDialog ended it (otherwise a quit message did).
    bool ended = false;
};

// Hands the slot to the window being created; `attached` tells the creator that the window
// has taken it over (and frees it when it goes, also when the creation fails later on).
struct CreateContext {
    WindowSlot* slot = nullptr;
    bool attached = false;
};

HWND Native(os::WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}

os::WindowHandle Portable(HWND window) {
    return reinterpret_cast<os::WindowHandle>(window);
}

HINSTANCE ProgramInstance() {
    return ::GetModuleHandleW(nullptr);
}

LRESULT CallSlot(WindowSlot* slot, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++slot->depth;
    const LRESULT result = slot->procedure(Portable(window), message, wParam, lParam);
    if (--slot->depth == 0 && slot->windowGone)
        delete slot;
    return result;
}

// Detaches the slot from its window on WM_NCDESTROY, the window's last message.
void ReleaseSlot(WindowSlot* slot) {
    if (slot->depth == 0) {
        delete slot;
    } else {
        slot->windowGone = true;
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* context = static_cast<CreateContext*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context->slot));
        context->attached = true;
    }
    auto* slot = reinterpret_cast<WindowSlot*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (slot == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        const LRESULT result = ::DefWindowProcW(window, message, wParam, lParam);
        ReleaseSlot(slot);
        return result;
    }
    return CallSlot(slot, window, message, wParam, lParam);
}

// The dialog's slot lives on the stack of DialogBox, which outlives the dialog window.
INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        lParam = 0;  // the initialisation parameter is the backend's own
    }
    auto* slot = reinterpret_cast<WindowSlot*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    if (slot == nullptr)
        return FALSE;
    return slot->procedure(Portable(dialog), message, wParam, lParam);
}

// Registers the program's window class of that name once.
bool RegisterKind(const std::wstring& kind) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(ProgramInstance(), kind.c_str(), &existing))
        return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = ProgramInstance();
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kind.c_str();
    return ::RegisterClassExW(&windowClass) != 0;
}

}  // namespace

os::Result<os::WindowHandle> Win32Windows::CreateWindow(const os::WindowSpec& spec) {
    CreateContext context;
    WindowSlot* slot = nullptr;
    if (spec.procedure) {
        if (!RegisterKind(spec.kind))
            return {0, LastErrorOfFailedCall()};
        slot = new WindowSlot{spec.procedure};
        context.slot = slot;
    }
    // A child's menu parameter carries its control id.
    HMENU menu =
        spec.parent != 0 ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(spec.controlId)) : nullptr;
    HWND window = ::CreateWindowExW(spec.exStyle, spec.kind.c_str(), spec.title.c_str(), spec.style,
                                    spec.x, spec.y, spec.width, spec.height, Native(spec.parent),
                                    menu, ProgramInstance(), slot ? &context : nullptr);
    if (window == nullptr) {
        const os::SystemError error = LastErrorOfFailedCall();
        if (!context.attached)
            delete slot;
        return {0, error};
    }
    return {Portable(window), os::error::kSuccess};
}

os::SystemError Win32Windows::DestroyWindow(os::WindowHandle window) {
    return ::DestroyWindow(Native(window)) ? os::error::kSuccess : LastErrorOfFailedCall();
}

bool Win32Windows::IsWindow(os::WindowHandle window) {
    return ::IsWindow(Native(window)) != FALSE;
}

std::intptr_t Win32Windows::DefWindowProc(os::WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam) {
    return ::DefWindowProcW(Native(window), message, wParam, lParam);
}

os::SystemError Win32Windows::PostMessage(os::WindowHandle window, const os::Message& message) {
    if (::PostMessageW(Native(window), message.message, message.wParam, message.lParam))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

os::Result<std::intptr_t> Win32Windows::SendMessage(os::WindowHandle window, std::uint32_t message,
                                                    std::uintptr_t wParam, std::intptr_t lParam) {
    // SendMessageW reports no failure of its own: a window that is gone is found first. One
    // that goes while the message is on its way answers 0.
    if (!::IsWindow(Native(window)))
        return {0, ERROR_INVALID_WINDOW_HANDLE};
    return {::SendMessageW(Native(window), message, wParam, lParam), os::error::kSuccess};
}

os::SystemError Win32Windows::BroadcastMessage(std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam) {
    if (::PostMessageW(HWND_BROADCAST, message, wParam, lParam))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

os::SystemError Win32Windows::ShowWindow(os::WindowHandle window, bool show) {
    // The result is the window's earlier visibility, not a failure.
    if (!::IsWindow(Native(window)))
        return ERROR_INVALID_WINDOW_HANDLE;
    ::ShowWindow(Native(window), show ? SW_SHOW : SW_HIDE);
    return os::error::kSuccess;
}

bool Win32Windows::IsWindowVisible(os::WindowHandle window) {
    return ::IsWindowVisible(Native(window)) != FALSE;
}

os::SystemError Win32Windows::SetWindowPos(os::WindowHandle window, os::ZOrder zOrder, int x, int y,
                                           int width, int height, std::uint32_t flags) {
    HWND insertAfter = nullptr;
    switch (zOrder) {
        case os::ZOrder::kUnchanged:
            flags |= SWP_NOZORDER;
            break;
        case os::ZOrder::kTop:
            insertAfter = HWND_TOP;
            break;
        case os::ZOrder::kTopMost:
            insertAfter = HWND_TOPMOST;
            break;
        case os::ZOrder::kNoTopMost:
            insertAfter = HWND_NOTOPMOST;
            break;
    }
    if (::SetWindowPos(Native(window), insertAfter, x, y, width, height, flags))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

os::Result<os::WindowRect> Win32Windows::GetWindowRect(os::WindowHandle window) {
    RECT rect{};
    if (!::GetWindowRect(Native(window), &rect))
        return {{}, LastErrorOfFailedCall()};
    return {{rect.left, rect.top, rect.right, rect.bottom}, os::error::kSuccess};
}

os::SystemError Win32Windows::ModifyStyleEx(os::WindowHandle window, std::uint32_t remove,
                                            std::uint32_t add) {
    const auto current = GetExStyle(window);
    if (!current.ok())
        return current.error;
    const std::uint32_t topMost = current.value & WS_EX_TOPMOST;
    const std::uint32_t style = (((current.value & ~remove) | add) & ~WS_EX_TOPMOST) | topMost;
    // The previous value comes back, which may be 0: only a last error tells a failure.
    ::SetLastError(ERROR_SUCCESS);
    if (::SetWindowLongPtrW(Native(window), GWL_EXSTYLE, static_cast<LONG_PTR>(style)) == 0 &&
        ::GetLastError() != ERROR_SUCCESS) {
        return ::GetLastError();
    }
    return os::error::kSuccess;
}

os::Result<std::uint32_t> Win32Windows::GetExStyle(os::WindowHandle window) {
    ::SetLastError(ERROR_SUCCESS);
    const LONG_PTR style = ::GetWindowLongPtrW(Native(window), GWL_EXSTYLE);
    if (style == 0 && ::GetLastError() != ERROR_SUCCESS)
        return {0, ::GetLastError()};
    return {static_cast<std::uint32_t>(style), os::error::kSuccess};
}

os::SystemError Win32Windows::SetLayeredWindowAttributes(os::WindowHandle window,
                                                         std::uint8_t alpha) {
    if (::SetLayeredWindowAttributes(Native(window), 0, alpha, LWA_ALPHA))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

os::Result<os::WindowHandle> Win32Windows::GetDlgItem(os::WindowHandle dialog,
                                                      std::uint32_t controlId) {
    HWND control = ::GetDlgItem(Native(dialog), static_cast<int>(controlId));
    if (control == nullptr)
        return {0, LastErrorOfFailedCall()};
    return {Portable(control), os::error::kSuccess};
}

os::Result<os::IconHandle> Win32Windows::LoadIcon(std::uint32_t resourceId) {
    const HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId));
    if (icon == nullptr)
        return {0, ::GetLastError()};
    return {reinterpret_cast<os::IconHandle>(icon), os::error::kSuccess};
}

os::SystemError Win32Windows::EnableWindow(os::WindowHandle window, bool enable) {
    // The result is the window's earlier state, not a failure.
    if (!::IsWindow(Native(window)))
        return ERROR_INVALID_WINDOW_HANDLE;
    ::EnableWindow(Native(window), enable ? TRUE : FALSE);
    return os::error::kSuccess;
}

bool Win32Windows::IsWindowEnabled(os::WindowHandle window) {
    return ::IsWindowEnabled(Native(window)) != FALSE;
}

os::Result<std::intptr_t> Win32Windows::DialogBox(const os::DialogTemplate& dialog,
                                                  os::WindowProcedure dialogProcedure) {
    WindowSlot slot{std::move(dialogProcedure)};
    const INT_PTR result =
        ::DialogBoxParamW(ProgramInstance(), MAKEINTRESOURCEW(dialog.resourceId), nullptr,
                          DialogProcedure, reinterpret_cast<LPARAM>(&slot));
    if (result == -1)
        return {-1, LastErrorOfFailedCall()};
    if (slot.ended)
        return {result, os::error::kSuccess};
    // A quit message ended the dialog's loop; the dialog manager has posted it again for the
    // loop around, where it stays.
    MSG quit{};
    if (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        return {static_cast<std::intptr_t>(quit.wParam), os::error::kSuccess};
    return {result, os::error::kSuccess};
}

os::SystemError Win32Windows::EndDialog(os::WindowHandle dialog, std::intptr_t result) {
    if (!::EndDialog(Native(dialog), result))
        return LastErrorOfFailedCall();
    auto* slot = reinterpret_cast<WindowSlot*>(::GetWindowLongPtrW(Native(dialog), DWLP_USER));
    if (slot != nullptr)
        slot->ended = true;
    return os::error::kSuccess;
}

}  // namespace kelvra::win32
