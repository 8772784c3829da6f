#include "kelvra-sim/demo_scenario.h"

namespace kelvra::simrun {

std::string_view DemoScenario() {
    return R"(# Kelvra runs once per session and run-mode group.
# The first /RUN instance takes the session's mutex Local\OSDSRV1 and stays.
start /RUN
# A second /RUN in the same session finds the mutex held and ends at once.
start /RUN
# /PROV is the other group (Local\PROV1), so it runs beside the first.
start /PROV
show instances
# What an instance reads from Settings.ini; without the file every default applies.
show settings
# The end of a scenario ends every instance as at process exit.
quit
)";
}

}  // namespace kelvra::simrun
