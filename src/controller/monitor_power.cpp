#include "controller/monitor_power.h"

#include "os/power.h"

namespace kelvra {

bool MonitorPowerGuardPasses(os::Os& os, const ControllerState& state) {
    return MonitorPowerGuardPasses(os.clock.GetTickCount(), state.g_dwLastMonitorPwrChangeTick,
                                   state.osdUi.g_MsecToWaitForNextMonitorPwrChange);
}

void PostMonitorPowerOff(os::Os& os) {
    os.windows.BroadcastMessage(os::kWmSysCommand, os::kScMonitorPower, os::kMonitorPowerOff);
}

void PostMonitorPowerOn(os::Os& os) {
    os.windows.BroadcastMessage(os::kWmSysCommand, os::kScMonitorPower, os::kMonitorPowerOn);
    os.clock.Sleep(1);
    os.power.SetThreadExecutionState(os::kEsSystemRequired | os::kEsDisplayRequired);
}

}  // namespace kelvra
