/*
 * Carries out window and dialog calls of one process on the desktop of a virtual machine. A window
 * call that can report an error first asks for an injected fault, so a fault wins over a bad
 * handle and leaves the desktop untouched. New windows are stamped with the calling thread, the
 * process and the session; the thread later decides who may destroy them. A modal dialog is
 * created hidden, given its procedure, and then run by a message loop until EndDialog has stored a
 * result, the window is gone or a quit message arrives.
 */
#include "os/sim/boundary/sim_windows.h"

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {

namespace {
// Returned for a dialog that could not run or whose window vanished; the error code beside it
// tells this from a dialog ended with -1.
constexpr std::intptr_t kDialogFailed = -1;

// Dialog units to pixels, rounded as MulDiv rounds.
int DialogUnitsAcross(int units) {
    // Adding half the divisor rounds to the nearest pixel: with a base unit of 6, 5 units are 30 /
    // 4 = 7.5 and give 32 / 4 = 8.
    return (units * kDialogBaseUnitX + 2) / 4;
}
int DialogUnitsDown(int units) {
    return (units * kDialogBaseUnitY + 4) / 8;
}
os::WindowRect DialogRect(int x, int y, int width, int height) {
    const int left = DialogUnitsAcross(x);
    const int top = DialogUnitsDown(y);
    // Width and height are rounded on their own, so controls of equal size stay equal wherever
    // they sit. With a horizontal base unit of 6, x 5 and width 5 give the edges 8 and 16, while
    // converting the right edge 10 itself would give 15.
    return {left, top, left + DialogUnitsAcross(width), top + DialogUnitsDown(height)};
}
}  // namespace

VirtualDesktop& SimWindows::Desktop() {
    return machine_.desktop();
}

// An empty result lets the call go on; a value is the error the caller returns in place of doing
// the work.
std::optional<os::SystemError> SimWindows::Fault(std::string_view step) {
    return machine_.faults().Take(step);
}

std::uint32_t SimWindows::CallingThread() {
    return machine_.scheduler().CurrentThreadId();
}

os::Result<os::WindowHandle> SimWindows::CreateWindow(const os::WindowSpec& spec) {
    if (auto error = Fault("CreateWindowExW"))
        return {0, *error};
    // Zero means no parent; any other value must name an existing window before anything is
    // created.
    if (spec.parent != 0 && !Desktop().Find(spec.parent))
        return {0, os::error::kInvalidWindowHandle};
    VirtualWindow window;
    window.threadId = CallingThread();
    window.processId = processId_;
    window.sessionId = sessionId_;
    window.kind = spec.kind;
    window.title = spec.title;
    window.style = spec.style;
    window.exStyle = spec.exStyle;
    // The record holds edges, not a size: x 10 and width 100 give a right edge of 110.
    window.rect = {spec.x, spec.y, spec.x + spec.width, spec.y + spec.height};
    window.parent = spec.parent;
    window.controlId = spec.controlId;
    window.procedure = spec.procedure;
    const os::WindowHandle handle = Desktop().Create(std::move(window));
    // The procedure refused the creation; Windows leaves no code of its own then.
    if (handle == 0)
        return {0, os::error::kGenFailure};
    return {handle, os::error::kSuccess};
}

os::SystemError SimWindows::DestroyWindow(os::WindowHandle window) {
    if (auto error = Fault("DestroyWindow"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    // Only the thread that created a window may destroy it through this call, as in Windows.
    // RunModalLoop does not pass this check, as it calls the desktop itself.
    if (record->threadId != CallingThread())
        return os::error::kAccessDenied;
    Desktop().Destroy(window);
    return os::error::kSuccess;
}

bool SimWindows::IsWindow(os::WindowHandle window) {
    return Desktop().Find(window) != nullptr;
}

std::intptr_t SimWindows::DefWindowProc(os::WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam) {
    return Desktop().DefWindowProc(window, message, wParam, lParam);
}

os::SystemError SimWindows::PostMessage(os::WindowHandle window, const os::Message& message) {
    if (auto error = Fault("PostMessageW"))
        return *error;
    return Desktop().Post(window, message.message, message.wParam, message.lParam)
               ? os::error::kSuccess
               : os::error::kInvalidWindowHandle;
}

os::Result<std::intptr_t> SimWindows::SendMessage(os::WindowHandle window, std::uint32_t message,
                                                  std::uintptr_t wParam, std::intptr_t lParam) {
    if (auto error = Fault("SendMessageW"))
        return {0, *error};
    // An empty result means the message reached no window, which keeps that case apart from a
    // procedure that answered 0.
    const auto result = Desktop().Send(window, message, wParam, lParam);
    if (!result)
        return {0, os::error::kInvalidWindowHandle};
    return {*result, os::error::kSuccess};
}

os::SystemError SimWindows::BroadcastMessage(std::uint32_t message, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
    if (auto error = Fault("PostMessageW"))
        return *error;
    // The results of the posts are ignored, so a broadcast succeeds even when no window receives
    // it. A single fault on PostMessageW stops the whole broadcast, not one post.
    for (const auto& window : Desktop().TopLevel(sessionId_))
        Desktop().Post(window->handle, message, wParam, lParam);
    // Windows answers a monitor power request itself.
    if (message == os::kWmSysCommand && wParam == os::kScMonitorPower)
        machine_.RequestMonitorPower(lParam);
    return os::error::kSuccess;
}

os::SystemError SimWindows::ShowWindow(os::WindowHandle window, bool show) {
    if (auto error = Fault("ShowWindow"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    if (show) {
        record->style |= os::kWsVisible;
    } else {
        record->style &= ~os::kWsVisible;
    }
    // Reported after the style has changed, so that the graphics side finds the new visibility.
    machine_.graphics().WindowChanged(window);
    return os::error::kSuccess;
}

bool SimWindows::IsWindowVisible(os::WindowHandle window) {
    auto record = Desktop().Find(window);
    return record && Desktop().IsVisible(*record);
}

os::SystemError SimWindows::SetWindowPos(os::WindowHandle window, os::ZOrder zOrder, int x, int y,
                                         int width, int height, std::uint32_t flags) {
    if (auto error = Fault("SetWindowPos"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    os::WindowRect& rect = record->rect;
    if ((flags & os::kSwpNoMove) == 0) {
        // The new rectangle is built from the old edges before it is assigned, so the size
        // survives the move.
        rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
    }
    if ((flags & os::kSwpNoSize) == 0) {
        // Runs after the move and measures from the new left and top: {10, 10, 110, 60} moved to
        // 50, 20 and sized 200 by 80 becomes {50, 20, 250, 100}.
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    if ((flags & os::kSwpShowWindow) != 0)
        record->style |= os::kWsVisible;
    // Tested last, so hiding wins when both flags are set.
    if ((flags & os::kSwpHideWindow) != 0)
        record->style &= ~os::kWsVisible;
    Desktop().Place(*record, zOrder);
    machine_.graphics().WindowChanged(window);
    return os::error::kSuccess;
}

os::Result<os::WindowRect> SimWindows::GetWindowRect(os::WindowHandle window) {
    if (auto error = Fault("GetWindowRect"))
        return {{}, *error};
    auto record = Desktop().Find(window);
    if (!record)
        return {{}, os::error::kInvalidWindowHandle};
    // The desktop works out the screen position; the stored rect holds the coordinates as
    // CreateWindow and SetWindowPos received them.
    return {Desktop().ScreenRect(*record), os::error::kSuccess};
}

os::SystemError SimWindows::ModifyStyleEx(os::WindowHandle window, std::uint32_t remove,
                                          std::uint32_t add) {
    if (auto error = Fault("SetWindowLongPtrW"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    // Windows changes the topmost state through SetWindowPos, not through this style, so the bit
    // is saved and put back whatever the caller asked for. A bit named in both remove and add ends
    // up set.
    const std::uint32_t topMost = record->exStyle & os::kWsExTopmost;
    record->exStyle = (((record->exStyle & ~remove) | add) & ~os::kWsExTopmost) | topMost;
    return os::error::kSuccess;
}

os::Result<std::uint32_t> SimWindows::GetExStyle(os::WindowHandle window) {
    if (auto error = Fault("GetWindowLongPtrW"))
        return {0, *error};
    auto record = Desktop().Find(window);
    if (!record)
        return {0, os::error::kInvalidWindowHandle};
    return {record->exStyle, os::error::kSuccess};
}

os::SystemError SimWindows::SetLayeredWindowAttributes(os::WindowHandle window,
                                                       std::uint8_t alpha) {
    if (auto error = Fault("SetLayeredWindowAttributes"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    // As in Windows, a window must have the layered style before it can be given an alpha.
    if ((record->exStyle & os::kWsExLayered) == 0)
        return os::error::kInvalidParameter;
    record->alpha = alpha;
    return os::error::kSuccess;
}

os::Result<os::WindowHandle> SimWindows::GetDlgItem(os::WindowHandle dialog,
                                                    std::uint32_t controlId) {
    if (auto error = Fault("GetDlgItem"))
        return {0, *error};
    if (!Desktop().Find(dialog))
        return {0, os::error::kInvalidWindowHandle};
    // The first child with the id wins when several share it.
    for (const auto& child : Desktop().ChildrenOf(dialog)) {
        if (child->controlId == controlId)
            return {child->handle, os::error::kSuccess};
    }
    return {0, os::error::kControlIdNotFound};
}

os::Result<os::IconHandle> SimWindows::LoadIcon(std::uint32_t resourceId) {
    if (auto error = Fault("LoadIconW"))
        return {0, *error};
    if (resourceId != kProgramIconResource)
        return {0, os::error::kResourceNameNotFound};
    return {kProgramIconHandle, os::error::kSuccess};
}

os::SystemError SimWindows::EnableWindow(os::WindowHandle window, bool enable) {
    if (auto error = Fault("EnableWindow"))
        return *error;
    auto record = Desktop().Find(window);
    if (!record)
        return os::error::kInvalidWindowHandle;
    if (enable) {
        // The style stores the disabled state, so enabling clears the bit.
        record->style &= ~os::kWsDisabled;
    } else {
        record->style |= os::kWsDisabled;
    }
    return os::error::kSuccess;
}

bool SimWindows::IsWindowEnabled(os::WindowHandle window) {
    auto record = Desktop().Find(window);
    return record && (record->style & os::kWsDisabled) == 0;
}

os::WindowHandle SimWindows::CreateDialogWindow(const os::DialogTemplate& dialog) {
    // The dialog is shown by the loop, not by its style.
    VirtualWindow window;
    window.threadId = CallingThread();
    window.processId = processId_;
    window.sessionId = sessionId_;
    window.kind = os::kDialogKind;
    window.title = dialog.caption;
    window.style = dialog.style & ~os::kWsVisible;
    window.rect = DialogRect(dialog.x, dialog.y, dialog.width, dialog.height);
    window.isDialog = true;
    const os::WindowHandle handle = Desktop().Create(std::move(window));
    for (const os::DialogControl& control : dialog.controls) {
        VirtualWindow button;
        button.threadId = CallingThread();
        button.processId = processId_;
        button.sessionId = sessionId_;
        // The template's controls are all made as buttons; the id set below is what GetDlgItem
        // looks for.
        button.kind = os::kButtonKind;
        button.title = control.text;
        button.style = os::kWsChild | os::kWsVisible | (control.disabled ? os::kWsDisabled : 0);
        button.rect = DialogRect(control.x, control.y, control.width, control.height);
        button.parent = handle;
        button.controlId = control.id;
        Desktop().Create(std::move(button));
    }
    return handle;
}

os::Result<std::intptr_t> SimWindows::DialogBox(const os::DialogTemplate& dialog,
                                                os::WindowProcedure dialogProcedure) {
    if (auto error = Fault("DialogBoxParamW"))
        return {kDialogFailed, *error};
    const os::WindowHandle handle = CreateDialogWindow(dialog);
    auto record = Desktop().Find(handle);
    // The dialog procedure takes over once the window and its controls exist: its first
    // message is WM_INITDIALOG, with the first control that can take the focus.
    record->procedure = std::move(dialogProcedure);
    // Stays 0 when the dialog has no controls or all of them are disabled.
    os::WindowHandle focus = 0;
    for (const auto& child : Desktop().ChildrenOf(handle)) {
        if ((child->style & os::kWsDisabled) == 0) {
            focus = child->handle;
            break;
        }
    }
    // Called before the loop starts, so when the procedure already ends the dialog here, the loop
    // finds the result on its first turn and destroys the window without showing it.
    Desktop().Call(record, os::kWmInitDialog, focus, 0);
    return RunModalLoop(handle);
}

os::Result<std::intptr_t> SimWindows::RunModalLoop(os::WindowHandle handle) {
    SimMessageQueues& queues = machine_.messages();
    bool shown = false;
    for (;;) {
        // Looked up afresh on every turn, because a dispatched message may have destroyed the
        // window in the meantime.
        auto dialog = Desktop().Find(handle);
        if (!dialog)
            return {kDialogFailed, os::error::kInvalidWindowHandle};
        // Checked before the next message is taken, so messages still queued when a handler ends
        // the dialog stay in the queue for the loop outside.
        if (dialog->dialogResult) {
            const std::intptr_t result = *dialog->dialogResult;
            Desktop().Destroy(handle);
            return {result, os::error::kSuccess};
        }
        os::Message message;
        if (!queues.PeekMessage(message)) {
            if (!shown) {
                // Idle for the first time: the dialog appears, unless messages sent meanwhile
                // have ended it.
                shown = true;
                if (!dialog->dialogResult)
                    dialog->style |= os::kWsVisible;
                // Goes back to the top rather than on to GetMessage, so a result stored during the
                // peek ends the dialog at once instead of after another message.
                continue;
            }
            queues.GetMessage(message);
        }
        if (message.message == os::kWmQuit) {
            const int exitCode = static_cast<int>(message.wParam);
            // The quit message has been taken from the queue here, so it is posted again for the
            // loop outside the dialog to see and end too.
            queues.PostQuitMessage(exitCode);
            Desktop().Destroy(handle);
            return {exitCode, os::error::kSuccess};
        }
        queues.TranslateMessage(message);
        queues.DispatchMessage(message);
    }
}

os::SystemError SimWindows::EndDialog(os::WindowHandle dialog, std::intptr_t result) {
    if (auto error = Fault("EndDialog"))
        return *error;
    auto record = Desktop().Find(dialog);
    if (!record || !record->isDialog)
        return os::error::kInvalidWindowHandle;
    // The window is only hidden here; RunModalLoop destroys it once it finds the result. A second
    // call before that overwrites the first result.
    record->dialogResult = result;
    record->style &= ~os::kWsVisible;
    // A loop waiting on another thread looks at the dialog again once a message comes.
    if (record->threadId != CallingThread())
        Desktop().Post(dialog, os::kWmNull, 0, 0);
    return os::error::kSuccess;
}

}  // namespace kelvra::sim
