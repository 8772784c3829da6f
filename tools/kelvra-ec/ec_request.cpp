#include "kelvra-ec/ec_request.h"

#include <array>

namespace kelvra::ectool {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

struct ActionSyntax {
    std::wstring_view word;
    EcAction action;
    std::size_t numbers;  // the count of byte arguments that follow
};
constexpr std::array<ActionSyntax, 4> kActions{{
    {L"get", EcAction::kGet, 1},
    {L"set", EcAction::kSet, 2},
    {L"cmd", EcAction::kCommand, 1},
    {L"log", EcAction::kLog, 0},
}};

}  // namespace

std::vector<std::wstring> ArgumentWords(std::wstring_view commandLine) {
    std::size_t at = 0;
    // The program's path: up to the closing quote, or to the first blank.
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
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
        if (at > start)
            words.emplace_back(commandLine.substr(start, at - start));
    }
    return words;
}

std::optional<std::uint8_t> ParseByte(std::wstring_view text) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const wchar_t c : text) {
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
        if (value > 0xFF)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

ParsedRequest ParseEcRequest(std::wstring_view commandLine) {
    const std::vector<std::wstring> words = ArgumentWords(commandLine);
    if (words.empty())
        return {std::nullopt, L"no action given"};
    for (const ActionSyntax& syntax : kActions) {
        if (words[0] != syntax.word)
            continue;
        if (words.size() != syntax.numbers + 1) {
            return {std::nullopt, words[0] + L" takes " + std::to_wstring(syntax.numbers) +
                                      (syntax.numbers == 1 ? L" number" : L" numbers")};
        }
        std::array<std::uint8_t, 2> numbers{};
        for (std::size_t i = 0; i < syntax.numbers; ++i) {
            const std::optional<std::uint8_t> number = ParseByte(words[i + 1]);
            if (!number)
                return {std::nullopt, L"'" + words[i + 1] + L"' is no byte"};
            numbers[i] = *number;
        }
        return {EcRequest{syntax.action, numbers[0], numbers[1]}, {}};
    }
    return {std::nullopt, L"unknown action '" + words[0] + L"'"};
}

}  // namespace kelvra::ectool
