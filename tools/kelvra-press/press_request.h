#pragma once
// What a kelvra-press command line asks for: one OSD button number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::presstool {

inline constexpr std::wstring_view kUsage =
    L"usage: kelvra-press BUTTON\n"
    L"  broadcasts \"KELVRA_OSDUI\" with the OSD button number BUTTON (1, 2 or 3; any 32-bit\n"
    L"  number is sent as given), decimal or hexadecimal after 0x\n";

// The button, or the reason the command line is refused.
struct ParsedPress {
    std::optional<std::uint32_t> button;
    std::wstring error;
};

// The whole command line as the process got it, the program's path included.
ParsedPress ParsePressCommandLine(std::wstring_view commandLine);

}  // namespace kelvra::presstool
