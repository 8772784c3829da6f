#pragma once
// Numbers in scenario scripts and options: decimal, or hexadecimal after "0x".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::simrun {

// The whole text must be a number that fits in 32 bits.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text);
// The same for a script argument; a bad one is a ScriptError naming `what`.
std::uint32_t RequireUnsigned(std::string_view text, std::string_view what);

struct ModeSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// A display mode's "WIDTHxHEIGHT" in a script argument, each side 1 to 32767 pixels (what the
// virtual adapters take); a malformed one is a ScriptError naming `what`, a side outside the
// range one that names the range.
ModeSize RequireModeSize(std::string_view text, std::string_view what);

}  // namespace kelvra::simrun
