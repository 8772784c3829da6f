#pragma once
// Deliberately wrong: the hardware layer must not see the controller above it.
#include "controller/controller_state.h"
#include "hardware/io_driver.h"
