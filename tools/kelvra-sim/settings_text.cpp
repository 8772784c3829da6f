/*
 * Turns the bytes of a settings file into scenario text and back. SettingsCommand chooses between
 * a here-document, which carries the bytes unchanged, and a single escaped line.
 * UnescapeSettingsText undoes EscapeSettingsText exactly, so a new escape has to be added to both.
 */
#include "kelvra-sim/settings_text.h"

#include <cstdio>
#include <string>

namespace kelvra::simrun {

namespace {
std::string HexEscape(unsigned char byte) {
    // Room for a backslash, "x", two digits and the terminating zero; an unsigned byte never needs
    // a third digit.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// Whether a line of the file, without a line end of Windows, is `end`: it would end the
// here-document early.
bool HasLine(std::string_view bytes, std::string_view end) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find('\n', start);
        if (stop == std::string_view::npos)
            stop = bytes.size();
        std::string_view line = bytes.substr(start, stop - start);
        // "END\r\n" in the file counts as the line "END" as well.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line == end)
            return true;
        start = stop + 1;
    }
    return false;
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

std::string EscapeSettingsText(std::string_view bytes) {
    // [first, last) is the text without its outer blanks. For a text of blanks alone both end up
    // at its size, so every byte counts as an edge.
    std::size_t first = 0;
    while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\t'))
        ++first;
    std::size_t last = bytes.size();
    while (last > first && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t'))
        --last;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8, are not taken for control characters
        // and pass unchanged.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Edge blanks become hex escapes and inner ones do not: " a b " gives "\x20a b\x20". A tab
        // is "\x09" at an edge and "\t" inside.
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
        // Steps onto the character after the backslash; a backslash at the very end has none.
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
                bytes += static_cast<char>(*high * 16 + *low);
                // Moves to the second digit, and the loop's own step goes past it: "\x23" yields
                // one "#".
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}

std::string SettingsCommand(std::string_view bytes) {
    // A here-document's lines each have a line end, so a file without a final one would gain it;
    // such a file goes on one line.
    if (!bytes.empty() && !bytes.ends_with('\n'))
        return "settings " + EscapeSettingsText(bytes);
    std::string end = "END";
    // Tries END, END1, END2 and so on until the file has no such line, which a finite file
    // guarantees.
    for (int n = 1; HasLine(bytes, end); ++n)
        end = "END" + std::to_string(n);
    // No line break is needed before the end word: the bytes are empty or already end with one.
    return "settings <<" + end + "\n" + std::string(bytes) + end;
}

}  // namespace kelvra::simrun
