/*
 * Splits a command line into words at blanks after skipping the program's path, and separately
 * converts a word to a bounded number.
 */
#include "tool-args/command_line_words.h"

namespace kelvra::toolargs {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<std::wstring> ArgumentWords(std::wstring_view commandLine) {
    std::size_t at = 0;
    // The program's path: up to the closing quote, or to the first blank.
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
        // An unclosed quote takes the whole line as the path, leaving no words.
        at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
    } else {
        while (at < commandLine.size() && !IsBlank(commandLine[at]))
            ++at;
    }
    std::vector<std::wstring> words;
    while (at < commandLine.size()) {
        while (at < commandLine.size() && IsBlank(commandLine[at]))
            ++at;
        const std::size_t start = at;
        while (at < commandLine.size() && !IsBlank(commandLine[at]))
            ++at;
        // Trailing blanks end the line with at equal to start, and no empty word is added. Quotes
        // have no effect here: "a b" in quotes gives two words.
        if (at > start)
            words.emplace_back(commandLine.substr(start, at - start));
    }
    return words;
}

std::optional<std::uint32_t> ParseUnsigned(std::wstring_view text, std::uint32_t limit) {
    unsigned base = 10;
    // A bare "0x" is too short for the prefix, stays decimal and is refused at the x.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        // 16 marks a character that is no digit, as it fails the test against either base.
        unsigned digit = 16;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a') + 10;
        } else if (c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A') + 10;
        }
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps value within 32 bits before the next step, so the 64-bit
        // product can't overflow. "0x1F" goes 1, then 1 * 16 + 15 = 31.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace kelvra::toolargs
