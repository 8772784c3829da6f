/*
 * Switching off is a single broadcast; switching on follows it with a short sleep and a one-time
 * reset of the system and display idle timers.
 */
#include "controller/monitor_power.h"

#include "os/power.h"

namespace kelvra {

void PostMonitorPowerOff(os::Os& os) {
    os.windows.BroadcastMessage(os::kWmSysCommand, os::kScMonitorPower, os::kMonitorPowerOff);
}

void PostMonitorPowerOn(os::Os& os) {
    os.windows.BroadcastMessage(os::kWmSysCommand, os::kScMonitorPower, os::kMonitorPowerOn);
    os.clock.Sleep(1);
    os.power.SetThreadExecutionState(os::kEsSystemRequired | os::kEsDisplayRequired);
}

}  // namespace kelvra
