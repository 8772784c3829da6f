/*
 * Turns script text into 32-bit numbers and mode sizes: ParseUnsigned reports bad text as an empty
 * optional, and the two Require functions turn that into a ScriptError quoting the text.
 */
#include "kelvra-sim/script_arguments.h"

#include <charconv>

#include "kelvra-sim/script_error.h"
#include "os/sim/machine/virtual_displays.h"

namespace kelvra::simrun {

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
    int base = 10;
    // The prefix has to go first, since std::from_chars does not accept "0x" even in base 16. "0x"
    // alone leaves nothing and is refused below.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first foreign character, so "12a" is caught only by the end
    // check; "4294967296" is caught by the error code.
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

ModeSize RequireModeSize(std::string_view text, std::string_view what) {
    const std::size_t x = text.find('x');
    // The first "x" splits the text, so "1920x0x438" gives 1920 by 1080. Without one, the height
    // stays empty and the text is refused.
    const std::optional<std::uint32_t> width = ParseUnsigned(text.substr(0, x));
    const std::optional<std::uint32_t> height =
        x == std::string_view::npos ? std::nullopt : ParseUnsigned(text.substr(x + 1));
    if (!width || !height) {
        throw ScriptError(std::string(what) + " must be WIDTHxHEIGHT, not '" + std::string(text) +
                          "'");
    }
    const auto outside = [](std::uint32_t side) { return side == 0 || side > sim::kMostModeSide; };
    if (outside(*width) || outside(*height)) {
        throw ScriptError("the sides of a display mode count 1 to " +
                          std::to_string(sim::kMostModeSide) + " pixels, not '" +
                          std::string(text) + "'");
    }
    return {*width, *height};
}

}  // namespace kelvra::simrun
