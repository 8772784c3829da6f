#pragma once
// kelvra-press: presses an OSD button of every Kelvra on the desktop, as the panel's own button
// service and the main dialog's emulation do: it broadcasts the registered window message
// "KELVRA_OSDUI" to every top-level window with the button number as wParam.
//
//   kelvra-press 3    prints "KELVRA_OSDUI (0xC123) broadcast with button 3"
//
// A failure prints "kelvra-press: " and the reason on standard error and exits with 1; a bad
// command line prints the usage and exits with 2.
#include <cstdint>

#include "os/console.h"
#include "os/os.h"

namespace kelvra::presstool {

inline constexpr std::uint32_t kExitSuccess = 0;
inline constexpr std::uint32_t kExitFailure = 1;
inline constexpr std::uint32_t kExitUsage = 2;

std::uint32_t RunPressTool(os::Os& os, os::IConsole& console);

}  // namespace kelvra::presstool
