#pragma once
// Power-setting and session notifications of the virtual panel, and its monitor. Windows
// registered for the monitor power setting are told the monitor's state as soon as they
// register and at every change; windows registered for session notifications are told the
// changes of their own session. The virtual desktop supplies how a message reaches a window.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "os/power.h"
#include "os/session_notifications.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

// How a notification reaches its window: supplied by the virtual desktop.
struct NotificationDelivery {
    // The session of the window's process; none when the window is gone.
    std::function<std::optional<std::uint32_t>(os::WindowHandle)> sessionOf;
    // Runs the work soon on a thread of the machine, from which `send` may be called.
    std::function<void(std::function<void()>)> later;
    // Sends the message and returns once the window has handled it, so lParam may point to a
    // record on the sender's stack.
    std::function<void(os::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)> send;
};

class SimNotifications final : public os::IPower, public os::ISessionNotifications {
  public:
    explicit SimNotifications(FaultInjector& faults) : faults_(faults) {}

    void SetDelivery(NotificationDelivery delivery) { delivery_ = std::move(delivery); }

    // IPower
    os::Result<os::PowerNotifyHandle> RegisterPowerSettingNotification(
        os::WindowHandle window, const os::Guid& setting) override;
    os::SystemError UnregisterPowerSettingNotification(os::PowerNotifyHandle handle) override;
    std::uint32_t SetThreadExecutionState(std::uint32_t flags) override;
    // ISessionNotifications
    os::SystemError WTSRegisterSessionNotification(os::WindowHandle window) override;
    os::SystemError WTSUnRegisterSessionNotification(os::WindowHandle window) override;

    // The monitor is switched (by its power button or a program's request): when its state
    // changes, every window registered for the monitor power setting is told.
    void SwitchMonitor(bool on);
    bool monitorOn() const { return monitorOn_; }
    // A session change: every window registered in that session is told.
    void RaiseSessionChange(std::uint32_t eventCode, std::uint32_t sessionId);

    // What programs asked with SetThreadExecutionState, oldest first.
    const std::vector<std::uint32_t>& executionStates() const { return executionStates_; }
    std::size_t powerRegistrationCount() const { return powerRegistrations_.size(); }
    std::size_t sessionRegistrationCount() const { return sessionRegistrations_.size(); }

  private:
    void TellMonitorState(os::WindowHandle window);

    FaultInjector& faults_;
    NotificationDelivery delivery_;
    struct PowerRegistration {
        os::WindowHandle window;
        os::Guid setting;
    };
    std::map<os::PowerNotifyHandle, PowerRegistration> powerRegistrations_;
    os::PowerNotifyHandle nextHandle_ = 0x7000;
    std::set<os::WindowHandle> sessionRegistrations_;
    std::vector<std::uint32_t> executionStates_;
    bool monitorOn_ = true;
};

}  // namespace kelvra::sim
