#pragma once
// The program that the operating system's process entry runs: defined by the application.
#include <cstdint>

#include "os/os.h"

namespace kelvra::os {

// Runs the whole process on `os` and returns its exit code.
std::uint32_t RunProgram(Os& os);

}  // namespace kelvra::os
