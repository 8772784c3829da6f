#pragma once
// kelvra-settings: prints every key of a settings file as Kelvra reads it, with Kelvra's own
// readers, and warns of what the file's text does not say as the integrator meant it
// (app/settings_check.h).
//
//   kelvra-settings                      the Settings.ini next to the tool
//   kelvra-settings C:\Panel\Settings.ini
//   kelvra-settings --help | /? | --version
//
// Output: "[SECTION] KEY = VALUE" a key, then "warning: ..." a trap. Exit code 0 when the file
// was read without a warning, 1 when there was a warning or the file is missing (every default
// applies), 2 for a bad command line.
#include <cstdint>
#include <string_view>

#include "os/console.h"
#include "os/os.h"

namespace kelvra::settingstool {

inline constexpr std::uint32_t kExitSuccess = 0;
inline constexpr std::uint32_t kExitWarnings = 1;
inline constexpr std::uint32_t kExitUsage = 2;

inline constexpr std::wstring_view kUsage =
    L"usage: kelvra-settings [FULL\\PATH\\Settings.ini]\n"
    L"       kelvra-settings --help | /? | --version\n";

std::uint32_t RunSettingsTool(os::Os& os, os::IConsole& console);

}  // namespace kelvra::settingstool
