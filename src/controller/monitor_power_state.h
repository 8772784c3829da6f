#pragma once
// Whether the monitor is on, as the last monitor power notification said, and when that
// notification came. The window procedure writes them on the dialog's thread; the button
// actions and the OSD presses read them, the actions on WMI delivery threads, so the values are
// atomic and each read sees a whole, current one.
#include <atomic>
#include <cstdint>
#include <memory>

#include "os/sync.h"

namespace kelvra {

class MonitorPowerState {
  public:
    explicit MonitorPowerState(os::ISync& sync);

    bool IsOn() const { return on_.load() != 0; }
    // The tick count of the last monitor power notification; 0 before the first.
    std::uint32_t LastChangeTick() const { return lastChangeTick_.load(); }

    // Noted as the notification comes in, before the switch it reports is taken.
    void NoteChangeTick(std::uint32_t tick) { lastChangeTick_ = tick; }
    void SetOn(bool on);

    // The [OSDUI] guard time; the initialisation reads it with the other OSD settings, at their
    // place among its reads of Settings.ini.
    void SetGuardTime(std::uint32_t guardMs) { guardMs_ = guardMs; }
    // True when the guard time has passed since the last change at `nowTick`.
    bool GuardPasses(std::uint32_t nowTick) const;

  private:
    // Taken by every update of the flag.
    const std::unique_ptr<os::ICriticalSection> lock_;
    std::atomic<std::uint32_t> on_ = 1;
    std::atomic<std::uint32_t> lastChangeTick_ = 0;
    std::atomic<std::uint32_t> guardMs_;
};

}  // namespace kelvra
