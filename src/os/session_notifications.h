#pragma once
// Terminal-services session changes as Windows reports them to a registered window.
#include <cstdint>

#include "os/message_queue.h"
#include "os/result.h"

namespace kelvra::os {

// WM_WTSSESSION_CHANGE's wParam values; lParam is the session id of the change.
inline constexpr std::uintptr_t kWtsConsoleConnect = 1;
inline constexpr std::uintptr_t kWtsConsoleDisconnect = 2;
inline constexpr std::uintptr_t kWtsRemoteConnect = 3;
inline constexpr std::uintptr_t kWtsRemoteDisconnect = 4;
inline constexpr std::uintptr_t kWtsSessionLogon = 5;
inline constexpr std::uintptr_t kWtsSessionLogoff = 6;
inline constexpr std::uintptr_t kWtsSessionLock = 7;
inline constexpr std::uintptr_t kWtsSessionUnlock = 8;

class ISessionNotifications {
  public:
    virtual ~ISessionNotifications() = default;
    // From now on `window` receives WM_WTSSESSION_CHANGE for the changes of its own session.
    virtual SystemError WTSRegisterSessionNotification(WindowHandle window) = 0;
    virtual SystemError WTSUnRegisterSessionNotification(WindowHandle window) = 0;
};

}  // namespace kelvra::os
