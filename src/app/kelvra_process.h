#pragma once
// The whole life of one Kelvra process, from its load-time objects to their destruction: the
// same on Windows and on the virtual panel.
#include <cstdint>

#include "app/kelvra_app.h"
#include "os/os.h"

namespace kelvra {

// Constructs the load-time objects, runs the application's start-up and the modal run of the
// main dialog, and returns the process exit code. `observer`, when given, is told of the main
// dialog once it is made and of null before it goes, so that a host (the simulated panel's
// runner) can reach the components of the running instance.
std::uint32_t RunKelvraProcess(os::Os& os, const DialogObserver& observer = {});

}  // namespace kelvra
