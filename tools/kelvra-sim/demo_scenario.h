#pragma once
// The scenario kelvra-sim runs when no script is given: a tour of what the system does.
#include <string_view>

namespace kelvra::simrun {

std::string_view DemoScenario();

}  // namespace kelvra::simrun
