/*
 * Keeps the windows' registrations for power settings and session changes, and turns each change
 * into messages. The method that notices a change does not send: it hands work to delivery_.later,
 * and that work calls delivery_.send. Until SetDelivery has supplied these functions,
 * registrations and the monitor state are still recorded, but no message goes out.
 */
#include "os/sim/boundary/sim_notifications.h"

#include "os/windows.h"

namespace kelvra::sim {

os::Result<os::PowerNotifyHandle> SimNotifications::RegisterPowerSettingNotification(
    os::WindowHandle window, const os::Guid& setting) {
    if (auto error = faults_.Take("RegisterPowerSettingNotification"))
        return {0, *error};
    const os::PowerNotifyHandle handle = nextHandle_;
    // Handles run 0x7000, 0x7004 and so on; a freed one is not handed out again, so a stale handle
    // cannot remove a later registration.
    nextHandle_ += 4;
    powerRegistrations_[handle] = {window, setting};
    // Windows tells a new registrant the setting's current value straight away.
    if (setting == os::kGuidMonitorPowerOn)
        TellMonitorState(window);
    return {handle, os::error::kSuccess};
}

os::SystemError SimNotifications::UnregisterPowerSettingNotification(os::PowerNotifyHandle handle) {
    if (powerRegistrations_.erase(handle) == 0)
        return os::error::kInvalidHandle;
    return os::error::kSuccess;
}

std::uint32_t SimNotifications::SetThreadExecutionState(std::uint32_t flags) {
    executionStates_.push_back(flags);
    // The answer is fixed: the recorded flags affect neither it nor the monitor state.
    return os::kEsContinuous;
}

os::SystemError SimNotifications::WTSRegisterSessionNotification(os::WindowHandle window) {
    if (auto error = faults_.Take("WTSRegisterSessionNotification"))
        return *error;
    // A set holds the window once however often it registers, so a single unregister ends its
    // notifications.
    sessionRegistrations_.insert(window);
    return os::error::kSuccess;
}

os::SystemError SimNotifications::WTSUnRegisterSessionNotification(os::WindowHandle window) {
    if (sessionRegistrations_.erase(window) == 0)
        return os::error::kInvalidParameter;
    return os::error::kSuccess;
}

void SimNotifications::SwitchMonitor(bool on) {
    // Only a change is reported.
    if (on == monitorOn_)
        return;
    monitorOn_ = on;
    // Registrations are kept by handle, so a window registered twice for the monitor is told
    // twice.
    for (const auto& [handle, registration] : powerRegistrations_) {
        if (registration.setting == os::kGuidMonitorPowerOn)
            TellMonitorState(registration.window);
    }
}

void SimNotifications::TellMonitorState(os::WindowHandle window) {
    if (!delivery_.later)
        return;
    // The state is captured now, not when the work runs: switching off and on again quickly still
    // gives one message with 0 and one with 1.
    const std::uint8_t data = monitorOn_ ? 1 : 0;
    delivery_.later([this, window, data] {
        os::PowerBroadcastSetting record;
        record.PowerSetting = os::kGuidMonitorPowerOn;
        record.DataLength = 4;
        record.Data[0] = data;
        delivery_.send(window, os::kWmPowerBroadcast, os::kPbtPowerSettingChange,
                       reinterpret_cast<std::intptr_t>(&record));
    });
}

void SimNotifications::RaiseSessionChange(std::uint32_t eventCode, std::uint32_t sessionId) {
    if (!delivery_.later)
        return;
    for (os::WindowHandle window : sessionRegistrations_) {
        // A window that is gone yields an empty optional, which equals no session id, so it is
        // skipped too.
        if (delivery_.sessionOf(window) != sessionId)
            continue;
        delivery_.later([this, window, eventCode, sessionId] {
            delivery_.send(window, os::kWmWtsSessionChange, eventCode, sessionId);
        });
    }
}

}  // namespace kelvra::sim
