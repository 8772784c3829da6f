#include "kelvra-ec/ec_request.h"

#include <array>
#include <vector>

#include "tool-args/command_line_words.h"

namespace kelvra::ectool {

namespace {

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

std::optional<std::uint8_t> ParseByte(std::wstring_view text) {
    const std::optional<std::uint32_t> value = toolargs::ParseUnsigned(text, 0xFF);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

ParsedRequest ParseEcRequest(std::wstring_view commandLine) {
    std::vector<std::wstring> words = toolargs::ArgumentWords(commandLine);
    // Help and the version are asked for anywhere on the line, whatever else it holds.
    for (const std::wstring& word : words) {
        if (word == L"--help" || word == L"-h" || word == L"/?")
            return {EcRequest{EcAction::kHelp}, {}};
        if (word == L"--version")
            return {EcRequest{EcAction::kVersion}, {}};
    }
    const bool handshake = !words.empty() && words[0] == L"--handshake";
    if (handshake)
        words.erase(words.begin());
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
        return {EcRequest{syntax.action, numbers[0], numbers[1], handshake}, {}};
    }
    return {std::nullopt, L"unknown action '" + words[0] + L"'"};
}

}  // namespace kelvra::ectool
