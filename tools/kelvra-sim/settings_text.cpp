/*
 * Converts between raw file bytes and a single line of escaped text. Escaping writes short forms
 * where they exist and hexadecimal for the other bytes it must hide; unescaping accepts both, so
 * it restores what escaping produced, and it gives nothing at the first malformed escape.
 */
#include "kelvra-sim/settings_text.h"

#include <cstdio>

namespace kelvra::simrun {

namespace {
std::string HexEscape(unsigned char byte) {
    // Backslash, x, two digits and the terminating zero make five characters.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}
}  // namespace

// The blanks before `first` and from `last` on are the edge ones. In " a b#" only the first blank
// is at an edge, so the result is "\x20a b\x23". For text of blanks alone, `first` reaches the end
// and all of them are escaped.
std::string EscapeSettingsText(std::string_view bytes) {
    std::size_t first = 0;
    while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\t'))
        ++first;
    std::size_t last = bytes.size();
    while (last > first && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t'))
        --last;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Where char is signed, a UTF-8 byte would be negative and pass the test for control
        // characters below.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool edgeBlank = i < first || i >= last;
        if (byte == '\\')
            text += "\\\\";
        else if (byte == '\n')
            text += "\\n";
        else if (byte == '\r')
            text += "\\r";
        else if (byte == '\t' && !edgeBlank)
            text += "\\t";
        else if (byte == '#' || edgeBlank || byte < 0x20 || byte == 0x7F)
            text += HexEscape(byte);
        else
            text += static_cast<char>(byte);
    }
    return text;
}

std::optional<std::string> UnescapeSettingsText(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps onto the character after the backslash; there is none when the backslash ends the
        // text.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                const std::optional<int> high =
                    i + 1 < text.size() ? HexDigit(text[i + 1]) : std::nullopt;
                const std::optional<int> low =
                    i + 2 < text.size() ? HexDigit(text[i + 2]) : std::nullopt;
                if (!high || !low)
                    return std::nullopt;
                // "\x2F" gives 2 * 16 + 15 = 47, a slash.
                bytes += static_cast<char>(*high * 16 + *low);
                // Moves to the second digit; the loop's own increment then goes past it.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace kelvra::simrun
