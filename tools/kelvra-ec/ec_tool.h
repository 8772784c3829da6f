#pragma once
// kelvra-ec: reads or writes one register of the panel's embedded controller, sends it an
// update command, or takes the EC emulator's port log, through the driver Kelvra itself opens
// (installing and starting its service when needed) and with Kelvra's [EC] settings from the
// Settings.ini next to the tool.
//
//   kelvra-ec get INDEX        prints "EC register 0x20 = 0x37"
//   kelvra-ec set INDEX VALUE  prints "EC register 0x21 written with 0x80"
//   kelvra-ec cmd BYTE         prints "EC command 0x8C sent"
//   kelvra-ec log              prints the emulator's log lines (port_log_reply.h)
//
// With --handshake before the action, the EC operations wait for the controller's status
// between their steps instead of pausing, as with [EC] Handshake=1.
//
// Each EC operation holds the mutex "Global\Access_EC" that Kelvra's instances take around
// their EC transactions, waiting for it at most [EC] SharedLockTimeoutMs; when another EC user
// holds it longer, the tool touches no port, prints why and exits with 3.
//
// A failure prints "kelvra-ec: " and the driver's or the EC operation's error text on standard
// error and exits with 1; a bad command line prints the usage and exits with 2.
#include <cstdint>

#include "os/console.h"
#include "os/os.h"

namespace kelvra::ectool {

inline constexpr std::uint32_t kExitSuccess = 0;
inline constexpr std::uint32_t kExitFailure = 1;
inline constexpr std::uint32_t kExitUsage = 2;
// The shared EC mutex was held by another EC user for longer than the tool waits.
inline constexpr std::uint32_t kExitEcBusy = 3;

std::uint32_t RunEcTool(os::Os& os, os::IConsole& console);

}  // namespace kelvra::ectool
