/*
 * Accepts a command line with exactly one argument that is an unsigned 32-bit number. The result
 * holds either a button or a reason, so callers test the button first.
 */
#include "kelvra-press/press_request.h"

#include <optional>
#include <vector>

#include "tool-args/command_line_words.h"

namespace kelvra::presstool {

ParsedPress ParsePressCommandLine(std::wstring_view commandLine) {
    const std::vector<std::wstring> words = toolargs::ArgumentWords(commandLine);
    // "kelvra-press 1 2" gives two words and is refused with "one button only, not 2 words".
    if (words.size() != 1) {
        return {std::nullopt, words.empty() ? L"no button given"
                                            : L"one button only, not " +
                                                  std::to_wstring(words.size()) + L" words"};
    }
    const std::optional<std::uint32_t> button = toolargs::ParseUnsigned(words[0], 0xFFFFFFFF);
    if (!button)
        return {std::nullopt, L"'" + words[0] + L"' is no button number"};
    return {button, {}};
}

}  // namespace kelvra::presstool
