#pragma once
// A virtual panel as shipped with Kelvra running on it: the test body drives the firmware, the
// Windows side and the desktop from the machine's thread, and looks at what the instance did.
#include <gtest/gtest.h>

#include "kelvra_panel.h"
#include "schedule_seed.h"

namespace kelvra::test {

// The machine's thread order follows the environment's seed.
class ControllerPanel : public ::testing::Test, protected KelvraPanel {
  protected:
    ControllerPanel() : KelvraPanel(SeededMachineOptions()) {}
};

}  // namespace kelvra::test
