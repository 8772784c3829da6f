#pragma once
// Monitor power requests: WM_SYSCOMMAND with SC_MONITORPOWER broadcast to every top-level
// window, which Windows answers by switching the monitor. The guard keeps two switches apart,
// since a request that comes right after a change would undo it while the panel settles.
#include <cstdint>

#include "os/os.h"

namespace kelvra {

// True when at least `guardMs` have passed since `lastChangeTick`, counted as the unsigned
// difference of the tick counts, so the guard holds across the wrap of the 32-bit tick count.
constexpr bool MonitorPowerGuardPasses(std::uint32_t nowTick, std::uint32_t lastChangeTick,
                                       std::uint32_t guardMs) {
    return static_cast<std::uint32_t>(nowTick - lastChangeTick) >= guardMs;
}

void PostMonitorPowerOff(os::Os& os);
// Also tells Windows that the system and the display are wanted, so that it does not turn the
// monitor straight off again.
void PostMonitorPowerOn(os::Os& os);

}  // namespace kelvra
