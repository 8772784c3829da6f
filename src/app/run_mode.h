#pragma once
// The run mode chosen by the command line, and the single-instance mutex of its mode group.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra {

inline constexpr std::int32_t kCmdModeNone = 0;
inline constexpr std::int32_t kCmdModeRun = 1;
inline constexpr std::int32_t kCmdModeOsdServer = 2;
inline constexpr std::int32_t kCmdModeProvider = 3;

struct RunMode {
    std::int32_t CmdMode = kCmdModeNone;
    // "Local\OSDSRV<session>" for modes 0, 1 and 2, "Local\PROV<session>" for mode 3: at most
    // one instance of each group runs in a session.
    std::wstring mutexName;
};

// Searches the whole command line (the executable's path included) for the switches as plain,
// case-sensitive substrings: "/PROV", then "/OSDSRV", then "/RUN", each match overriding the
// earlier ones.
RunMode ChooseRunMode(std::wstring_view commandLine, std::uint32_t sessionId);

// "/UNINSTALL", found as the other switches are: the removal of the product runs Kelvra.exe so
// to delete the driver services Kelvra created; no instance starts.
bool IsUninstallCommand(std::wstring_view commandLine);

}  // namespace kelvra
