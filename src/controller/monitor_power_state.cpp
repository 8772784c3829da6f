/*
 * Holds the monitor flag and the guard test; the guard time starts at the OsdUiSettings default
 * until SetGuardTime replaces it, and GuardPasses reads its atomics without the lock.
 */
#include "controller/monitor_power_state.h"

#include "controller/monitor_power.h"
#include "osd/osd_settings.h"

namespace kelvra {

MonitorPowerState::MonitorPowerState(os::ISync& sync)
    : lock_(sync.CreateCriticalSection()), guardMs_(OsdUiSettings{}.monitorPowerChangeWaitMs) {}

void MonitorPowerState::SetOn(bool on) {
    const os::CriticalSectionLock lock(*lock_);
    on_ = on ? 1 : 0;
}

bool MonitorPowerState::GuardPasses(std::uint32_t nowTick) const {
    return MonitorPowerGuardPasses(nowTick, lastChangeTick_.load(), guardMs_.load());
}

}  // namespace kelvra
