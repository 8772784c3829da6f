#pragma once
// What a kelvra-ec command line asks for: read or write one EC register, send an update
// command, or take the EC emulator's port log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::ectool {

enum class EcAction { kGet, kSet, kCommand, kLog, kHelp, kVersion };

struct EcRequest {
    EcAction action = EcAction::kGet;
    std::uint8_t index = 0;  // kGet, kSet: the register; kCommand: the command byte
    std::uint8_t value = 0;  // kSet
    // --handshake: the EC operations wait for the controller's status instead of fixed pauses,
    // whatever the Settings.ini says.
    bool handshake = false;
};

// The request, or the reason the command line is refused.
struct ParsedRequest {
    std::optional<EcRequest> request;
    std::wstring error;
};

inline constexpr std::wstring_view kUsage =
    L"usage: kelvra-ec [--handshake] get INDEX | set INDEX VALUE | cmd BYTE | log\n"
    L"       kelvra-ec --help | /? | --version\n"
    L"  numbers are decimal, or hexadecimal after 0x, and fit in a byte\n";

// What --help prints after the usage.
inline constexpr std::wstring_view kHelpText =
    L"Reads or writes one register of the panel's embedded controller, or sends it an update\n"
    L"command, through the driver Kelvra opens and with the [EC] settings of the Settings.ini\n"
    L"next to the tool; 'log' takes the EC emulator's port log. --handshake waits for the EC's\n"
    L"status between the steps. A line on standard error names the driver path used. Exit\n"
    L"codes: 0 done, 1 the driver or the EC failed, 2 a bad command line, 3 another EC user\n"
    L"holds the shared EC lock.\n";

// A byte written in decimal or as hexadecimal after "0x": nothing else may follow.
std::optional<std::uint8_t> ParseByte(std::wstring_view text);

// The whole command line as the process got it, the program's path included.
ParsedRequest ParseEcRequest(std::wstring_view commandLine);

}  // namespace kelvra::ectool
