#pragma once
// What the served page shows of the panel, read from the machine while the runner's thread
// holds it: the instances, the Windows side, the EC with the port log of the last transaction,
// the OSD windows and the instance's Settings.ini. Reading changes nothing.
#include <cstddef>

#include <nlohmann/json.hpp>

#include "kelvra-sim/scenario_context.h"

namespace kelvra::simrun {

// `portLogStart`: the first access of the last transaction in the machine's port log.
nlohmann::json DescribePanel(ScenarioContext& context, std::size_t portLogStart);

}  // namespace kelvra::simrun
