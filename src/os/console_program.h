#pragma once
// The program that the operating system's console process entry runs: defined by the console
// tool built with that entry (the GUI program has its own, os/program.h).
#include <cstdint>

#include "os/console.h"
#include "os/os.h"

namespace kelvra::os {

// Runs the whole process on `os`, writing to `console`, and returns its exit code.
std::uint32_t RunConsoleProgram(Os& os, IConsole& console);

}  // namespace kelvra::os
