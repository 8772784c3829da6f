/*
 * Subscribes windows to power setting and session changes, ends those subscriptions, and sets the
 * calling thread's execution state. The notices themselves arrive at the window as
 * WM_POWERBROADCAST and WM_WTSSESSION_CHANGE messages and do not pass through these classes, which
 * keep no state. The caller therefore holds the power handle until it unregisters, while a session
 * subscription is ended by naming the window.
 */
#include "os/win32/win32_notifications.h"

#include <cstring>

#include "os/win32/win32_api.h"
// After the base header.
#include <wtsapi32.h>

namespace kelvra::win32 {

namespace {
GUID ToNative(const os::Guid& guid) {
    // The byte copy needs equal sizes, and os::Guid must keep the field order of GUID as well.
    static_assert(sizeof(GUID) == sizeof(os::Guid));
    GUID native;
    std::memcpy(&native, &guid, sizeof native);
    return native;
}
}  // namespace

// The record WM_POWERBROADCAST points to is read through os::PowerBroadcastSetting.
static_assert(offsetof(POWERBROADCAST_SETTING, DataLength) ==
              offsetof(os::PowerBroadcastSetting, DataLength));
static_assert(offsetof(POWERBROADCAST_SETTING, Data) == offsetof(os::PowerBroadcastSetting, Data));

os::Result<os::PowerNotifyHandle> Win32Power::RegisterPowerSettingNotification(
    os::WindowHandle window, const os::Guid& setting) {
    const GUID native = ToNative(setting);
    const HPOWERNOTIFY handle = ::RegisterPowerSettingNotification(
        reinterpret_cast<HWND>(window), &native, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (handle == nullptr)
        return {0, LastErrorOfFailedCall()};
    return {reinterpret_cast<os::PowerNotifyHandle>(handle), os::error::kSuccess};
}

os::SystemError Win32Power::UnregisterPowerSettingNotification(os::PowerNotifyHandle handle) {
    if (::UnregisterPowerSettingNotification(reinterpret_cast<HPOWERNOTIFY>(handle)))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

// Returns the thread's previous state, or 0 on failure, rather than an error code.
std::uint32_t Win32Power::SetThreadExecutionState(std::uint32_t flags) {
    return ::SetThreadExecutionState(flags);
}

os::SystemError Win32SessionNotifications::WTSRegisterSessionNotification(os::WindowHandle window) {
    // Only changes of the session this process runs in are reported. Each successful registration
    // needs its own unregister call before the window is destroyed.
    if (::WTSRegisterSessionNotification(reinterpret_cast<HWND>(window), NOTIFY_FOR_THIS_SESSION))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

os::SystemError Win32SessionNotifications::WTSUnRegisterSessionNotification(
    os::WindowHandle window) {
    if (::WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(window)))
        return os::error::kSuccess;
    return LastErrorOfFailedCall();
}

}  // namespace kelvra::win32
