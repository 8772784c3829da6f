// The command lines of kelvra-ec, kelvra-press and kelvra-trace, as Windows hands them over (one
// text, the program's path first): a request is either made or refused with a reason, and
// numbers never pass their limit.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kelvra-ec/ec_request.h"
#include "kelvra-press/press_request.h"
#include "kelvra-trace/trace_options.h"
#include "tool-args/command_line_words.h"

// Puts one fuzzed command line through the shared word splitters and the parsers of the three
// tools, one after another. No parser's result feeds the next, so each check stands by itself. A
// refused command line is an ordinary outcome; only a broken property ends the run, through
// Require.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvra::fuzz::Require;
    kelvra::fuzz::FuzzInput input(data, size);
    // Taken before the text, since TakeWideText uses up all remaining bytes. The bytes 0A 00 00 00
    // give a limit of 10, an empty input 0.
    const auto limit = input.TakeInteger<std::uint32_t>();
    const std::wstring commandLine = kelvra::fuzz::TakeWideText(input);

    for (const std::wstring& word : kelvra::toolargs::ArgumentWords(commandLine)) {
        Require(!word.empty(), "an empty argument word");
        if (const auto number = kelvra::toolargs::ParseUnsigned(word, limit))
            Require(*number <= limit, "a number above its limit");
        kelvra::ectool::ParseByte(word);
    }

    const kelvra::ectool::ParsedRequest ec = kelvra::ectool::ParseEcRequest(commandLine);
    // An exclusive or: a request together with an error text (true != true) fails just as neither
    // does (false != false).
    Require(ec.request.has_value() != !ec.error.empty(),
            "kelvra-ec neither made a request nor gave a reason");
    const kelvra::presstool::ParsedPress press =
        kelvra::presstool::ParsePressCommandLine(commandLine);
    Require(press.button.has_value() != !press.error.empty(),
            "kelvra-press neither made a press nor gave a reason");
    for (const std::wstring& word : kelvra::toolargs::QuotedArgumentWords(commandLine))
        Require(word.find(L'"') == std::wstring::npos, "a quote left in a quoted word");
    const kelvra::tracetool::ParsedTraceOptions trace =
        kelvra::tracetool::ParseTraceOptions(commandLine);
    Require(trace.options.has_value() != !trace.error.empty(),
            "kelvra-trace neither took its options nor gave a reason");
    // After a refusal there are no options, so their presence is tested before seconds is read.
    Require(!trace.options || trace.options->seconds <= kelvra::tracetool::kMaxSeconds,
            "kelvra-trace took more seconds than its limit");
    return 0;
}
