#pragma once
// The command line of kelvra-trace, the capture of the debugger output channel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::tracetool {

inline constexpr wchar_t kUsage[] =
    L"usage: kelvra-trace [--output FILE] [--all] [--seconds N]\n"
    L"       kelvra-trace --help | /? | --version\n"
    L"Captures what programs of this session write to the debugger output channel, each line\n"
    L"with its time, process id and session, to the console and, with --output, to FILE\n"
    L"(UTF-8, appended). Only Kelvra's programs by default; --all keeps every program's lines.\n"
    L"The first line of each Kelvra program names its file and version. --seconds ends the\n"
    L"capture after N seconds (0, the default: at Ctrl+C).\n"
    L"Exit codes: 0 the capture ended, 1 the channel is held by another capture or a step\n"
    L"failed, 2 a bad command line.\n";

struct TraceOptions {
    // Empty: the console only.
    std::wstring outputFile;
    bool allPrograms = false;
    // 0: until Ctrl+C.
    std::uint32_t seconds = 0;
    bool help = false;
    bool version = false;
};

// The longest capture --seconds takes (one day).
inline constexpr std::uint32_t kMaxSeconds = 86400;

struct ParsedTraceOptions {
    std::optional<TraceOptions> options;
    // Why the command line is refused, when it is.
    std::wstring error;
};

// The command line as Windows hands it over, the program's path first.
ParsedTraceOptions ParseTraceOptions(std::wstring_view commandLine);

}  // namespace kelvra::tracetool
