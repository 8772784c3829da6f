#pragma once
// The whole life of one Kelvra process, from its load-time objects to their destruction: the
// same on Windows and on the virtual panel.
#include <cstdint>

#include "os/os.h"

namespace kelvra {

// Constructs the load-time objects, runs the application's start-up and the modal run of the
// main dialog, and returns the process exit code.
std::uint32_t RunKelvraProcess(os::Os& os);

}  // namespace kelvra
