#pragma once
// The schedule seed the panel tests run under: KELVRA_SCHEDULE_SEED from the environment
// (tools/explore-schedules.sh sets it), none when it is unset. A failing test prints the seed,
// so that its run replays exactly.
#include <cstdint>
#include <optional>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::test {

std::optional<std::uint64_t> ScheduleSeedFromEnvironment();

// The options of a machine whose thread order follows the environment's seed.
sim::MachineOptions SeededMachineOptions();

}  // namespace kelvra::test
