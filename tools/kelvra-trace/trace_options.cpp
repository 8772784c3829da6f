#include "kelvra-trace/trace_options.h"

#include <vector>

#include "tool-args/command_line_words.h"

namespace kelvra::tracetool {

ParsedTraceOptions ParseTraceOptions(std::wstring_view commandLine) {
    const std::vector<std::wstring> words = toolargs::QuotedArgumentWords(commandLine);
    TraceOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == L"--help" || word == L"-h" || word == L"/?") {
            options.help = true;
            return {options, L""};
        }
        if (word == L"--version") {
            options.version = true;
            return {options, L""};
        }
        if (word == L"--output" || word == L"-o") {
            if (!hasValue)
                return {std::nullopt, word + L" needs a file"};
            options.outputFile = words[++i];
        } else if (word == L"--all") {
            options.allPrograms = true;
        } else if (word == L"--seconds") {
            if (!hasValue)
                return {std::nullopt, L"--seconds needs a number"};
            const auto seconds = toolargs::ParseUnsigned(words[++i], kMaxSeconds);
            if (!seconds) {
                return {std::nullopt, L"--seconds takes 0 to " + std::to_wstring(kMaxSeconds) +
                                          L", not '" + words[i] + L"'"};
            }
            options.seconds = *seconds;
        } else {
            return {std::nullopt, L"unknown option '" + word + L"'"};
        }
    }
    return {options, L""};
}

}  // namespace kelvra::tracetool
