/*
 * Declares the power and session notification services, two stateless classes whose register and
 * unregister calls belong in pairs.
 */
#pragma once
#include "os/power.h"
#include "os/session_notifications.h"

namespace kelvra::win32 {

class Win32Power final : public os::IPower {
  public:
    os::Result<os::PowerNotifyHandle> RegisterPowerSettingNotification(
        os::WindowHandle window, const os::Guid& setting) override;
    // Takes the handle a successful registration returned, not the window.
    os::SystemError UnregisterPowerSettingNotification(os::PowerNotifyHandle handle) override;
    // The flags apply to the calling thread, so setting and clearing them belongs on the same
    // thread.
    std::uint32_t SetThreadExecutionState(std::uint32_t flags) override;
};

class Win32SessionNotifications final : public os::ISessionNotifications {
  public:
    os::SystemError WTSRegisterSessionNotification(os::WindowHandle window) override;
    os::SystemError WTSUnRegisterSessionNotification(os::WindowHandle window) override;
};

}  // namespace kelvra::win32
