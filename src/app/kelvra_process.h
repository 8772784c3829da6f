#pragma once
// The whole life of one Kelvra process, from its load-time objects to their destruction: the
// same on Windows and on the virtual panel.
#include <cstdint>
#include <functional>

#include "os/os.h"

namespace kelvra {

struct ControllerState;

// Constructs the load-time objects, runs the application's start-up and the modal run of the
// main dialog, and returns the process exit code. `onLoaded`, when given, is called once the
// load-time objects exist, so that a host (the simulated panel's runner) can reach the
// instance's state; the state lives until the process ends.
std::uint32_t RunKelvraProcess(os::Os& os,
                               const std::function<void(ControllerState&)>& onLoaded = {});

}  // namespace kelvra
