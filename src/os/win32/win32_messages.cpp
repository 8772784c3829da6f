#include "os/win32/win32_messages.h"

#include <vector>

#include "os/win32/win32_api.h"
#include "os/win32/win32_sync.h"

namespace kelvra::win32 {

namespace {

os::Message FromNative(const MSG& native) {
    return {reinterpret_cast<os::WindowHandle>(native.hwnd), native.message, native.wParam,
            native.lParam};
}

// The message as Windows delivered it: time and cursor position are those of the thread's
// last retrieved message, which is the one being translated or dispatched.
MSG ToNative(const os::Message& message) {
    MSG native{};
    native.hwnd = reinterpret_cast<HWND>(message.window);
    native.message = message.message;
    native.wParam = message.wParam;
    native.lParam = message.lParam;
    native.time = static_cast<DWORD>(::GetMessageTime());
    const DWORD position = ::GetMessagePos();
    native.pt.x = static_cast<short>(LOWORD(position));
    native.pt.y = static_cast<short>(HIWORD(position));
    return native;
}

}  // namespace

os::SystemError Win32MessageQueue::PostThreadMessage(std::uint32_t threadId,
                                                     const os::Message& message) {
    if (::PostThreadMessageW(threadId, message.message, message.wParam, message.lParam)) {
        return os::error::kSuccess;
    }
    return LastErrorOfFailedCall();
}

bool Win32MessageQueue::PeekMessage(os::Message& out) {
    MSG native{};
    if (!::PeekMessageW(&native, nullptr, 0, 0, PM_REMOVE))
        return false;
    out = FromNative(native);
    return true;
}

bool Win32MessageQueue::GetMessage(os::Message& out) {
    MSG native{};
    // -1 reports a failed call; the message loop ends then as it does on the quit message,
    // instead of spinning on a call that keeps failing.
    const BOOL result = ::GetMessageW(&native, nullptr, 0, 0);
    if (result == -1) {
        out = {0, os::kWmQuit, 0, 0};
        return false;
    }
    out = FromNative(native);
    return result != 0;
}

void Win32MessageQueue::TranslateMessage(const os::Message& message) {
    const MSG native = ToNative(message);
    ::TranslateMessage(&native);
}

std::intptr_t Win32MessageQueue::DispatchMessage(const os::Message& message) {
    const MSG native = ToNative(message);
    return ::DispatchMessageW(&native);
}

void Win32MessageQueue::PostQuitMessage(int exitCode) {
    ::PostQuitMessage(exitCode);
}

os::MsgWaitResult Win32MessageQueue::MsgWaitForEvents(std::span<os::IEvent* const> events,
                                                      std::uint32_t timeoutMs) {
    using Kind = os::MsgWaitResult::Kind;
    // One wait slot stays reserved for the message queue itself.
    if (events.size() >= MAXIMUM_WAIT_OBJECTS)
        return {Kind::kFailed, 0};
    std::vector<HANDLE> handles;
    handles.reserve(events.size());
    for (os::IEvent* event : events)
        handles.push_back(static_cast<Win32Event*>(event)->NativeHandle());
    const DWORD count = static_cast<DWORD>(handles.size());
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeoutMs != os::kInfinite) {
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            remaining = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
        }
        // MWMO_INPUTAVAILABLE: a message that is already waiting ends the wait too, not only one
        // that arrives during it.
        const DWORD result = ::MsgWaitForMultipleObjectsEx(count, handles.data(), remaining,
                                                           QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result < WAIT_OBJECT_0 + count)
            return {Kind::kEvent, result - WAIT_OBJECT_0};
        if (result == WAIT_TIMEOUT)
            return {Kind::kTimeout, 0};
        if (result != WAIT_OBJECT_0 + count)
            return {Kind::kFailed, 0};
        // Messages sent from other threads are handled here, inside the wait, as the peek
        // handles them; only other input ends it.
        MSG waiting{};
        if (::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
            return {Kind::kMessage, 0};
    }
}

}  // namespace kelvra::win32
