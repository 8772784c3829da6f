#include "tool-args/command_line_words.h"

namespace kelvra::toolargs {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Where the words start: after the program's path, which runs up to its closing quote or to
// the first blank.
std::size_t AfterProgramPath(std::wstring_view commandLine) {
    std::size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
        return close == std::wstring_view::npos ? commandLine.size() : close + 1;
    }
    while (at < commandLine.size() && !IsBlank(commandLine[at]))
        ++at;
    return at;
}

}  // namespace

std::vector<std::wstring> QuotedArgumentWords(std::wstring_view commandLine) {
    std::vector<std::wstring> words;
    std::size_t at = AfterProgramPath(commandLine);
    while (at < commandLine.size()) {
        while (at < commandLine.size() && IsBlank(commandLine[at]))
            ++at;
        if (at == commandLine.size())
            break;
        std::wstring word;
        bool quoted = false;
        for (; at < commandLine.size() && (quoted || !IsBlank(commandLine[at])); ++at) {
            if (commandLine[at] == L'"') {
                quoted = !quoted;
            } else {
                word += commandLine[at];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::wstring> ArgumentWords(std::wstring_view commandLine) {
    std::size_t at = AfterProgramPath(commandLine);
    std::vector<std::wstring> words;
    while (at < commandLine.size()) {
        while (at < commandLine.size() && IsBlank(commandLine[at]))
            ++at;
        const std::size_t start = at;
        while (at < commandLine.size() && !IsBlank(commandLine[at]))
            ++at;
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
