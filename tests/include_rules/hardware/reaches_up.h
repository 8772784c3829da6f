#pragma once
// Deliberately wrong: the hardware layer must not see the controller above it.
#include "controller/ec_channel.h"
#include "hardware/io_driver.h"
