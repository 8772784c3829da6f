#pragma once
// Power notifications and requests: the monitor power setting that Windows reports to the
// windows registered for it, and the thread execution state that keeps the display awake.
#include <cstdint>
#include <cstring>

#include "os/com.h"
#include "os/message_queue.h"
#include "os/result.h"

namespace kelvra::os {

// GUID_MONITOR_POWER_ON: the data is 0 when the monitor went off and 1 when it came on.
inline constexpr Guid kGuidMonitorPowerOn{
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// WM_POWERBROADCAST's wParam for a power-setting change; lParam then points to the record below.
inline constexpr std::uintptr_t kPbtPowerSettingChange = 0x8013;

// The power-setting record of WM_POWERBROADCAST (POWERBROADCAST_SETTING): the setting, the
// length of its data and the data, which runs on for `DataLength` bytes.
struct PowerBroadcastSetting {
    Guid PowerSetting;
    std::uint32_t DataLength = 0;
    std::uint8_t Data[4] = {};
};

// The record's data as a 32-bit value; only meaningful when DataLength is 4.
inline std::uint32_t PowerSettingData32(const PowerBroadcastSetting& record) {
    std::uint32_t value = 0;
    std::memcpy(&value, record.Data, sizeof value);
    return value;
}

// SetThreadExecutionState flags.
inline constexpr std::uint32_t kEsSystemRequired = 0x00000001;
inline constexpr std::uint32_t kEsDisplayRequired = 0x00000002;
inline constexpr std::uint32_t kEsContinuous = 0x80000000;

// The lParam of WM_SYSCOMMAND with SC_MONITORPOWER (os/windows.h), broadcast to every top-level
// window, asks Windows to switch the monitor off or on.
inline constexpr std::intptr_t kMonitorPowerOff = 2;
inline constexpr std::intptr_t kMonitorPowerOn = -1;

// The registration handle of a power-setting notification (HPOWERNOTIFY).
using PowerNotifyHandle = std::uintptr_t;

class IPower {
  public:
    virtual ~IPower() = default;
    // From now on `window` receives WM_POWERBROADCAST with kPbtPowerSettingChange whenever the
    // setting changes.
    virtual Result<PowerNotifyHandle> RegisterPowerSettingNotification(WindowHandle window,
                                                                       const Guid& setting) = 0;
    virtual SystemError UnregisterPowerSettingNotification(PowerNotifyHandle handle) = 0;
    // Tells Windows the system and display are in use; returns the previous state, 0 on failure.
    virtual std::uint32_t SetThreadExecutionState(std::uint32_t flags) = 0;
};

}  // namespace kelvra::os
