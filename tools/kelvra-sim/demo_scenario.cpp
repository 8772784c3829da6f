#include "kelvra-sim/demo_scenario.h"

namespace kelvra::simrun {

std::string_view DemoScenario() {
    return R"(# A fresh panel: the service of the I/O driver is not installed yet.
driver missing
# The first /RUN instance takes the session's mutex Local\OSDSRV1, installs the driver
# service and starts it, polling it every second until it runs.
start /RUN
wait 3000
# What it asked of the service control manager: the service was missing, so it was created
# from the driver file next to the executable and started.
driver log
driver
# A second /RUN in the same session finds the mutex held and ends at once.
start /RUN
# /PROV is the other group (Local\PROV1), so it runs beside the first.
start /PROV
show instances
# What an instance reads from Settings.ini; without the file every default applies.
show settings
# The firmware keeps the wanted brightness in EC register 0x20; the first instance reads it
# through the driver with the EC's index protocol, with pauses between the port accesses.
instance 1
ec set 0x20 0x9B
ec read 0x20
ec log
# Writing a volume of 50% to register 0x21, then the volume update command.
ec write 0x21 0x80
ec command 0x8C
ec get 0x21
# Turning the display by 90 degrees.
rotate 1
display
# The end of a scenario ends every instance as at process exit.
quit
)";
}

}  // namespace kelvra::simrun
