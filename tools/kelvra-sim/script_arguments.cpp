/*
 * Converts text to unsigned 32-bit numbers; RequireUnsigned relies on ParseUnsigned and turns its
 * empty result into an exception.
 */
#include "kelvra-sim/script_arguments.h"

#include <charconv>

#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Parsing stops at the first character that is no digit, so "12ms" leaves `end` short of the
    // text; 4294967296 sets the error for overflow.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::uint32_t RequireUnsigned(std::string_view text, std::string_view what) {
    if (const std::optional<std::uint32_t> value = ParseUnsigned(text))
        return *value;
    throw ScriptError(std::string(what) + " must be a number (decimal or 0x hexadecimal), not '" +
                      std::string(text) + "'");
}

}  // namespace kelvra::simrun
