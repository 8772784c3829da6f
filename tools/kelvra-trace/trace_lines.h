#pragma once
// The texts of the debugger output channel as lines. A program's one write may hold several
// lines or end inside one (Kelvra writes "Kelvra: " and the rest of a line apart at times), and
// the writes of several programs interleave: each process's text is cut into lines of its own.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::tracetool {

struct TraceLine {
    std::uint32_t processId = 0;
    // Without its line end.
    std::string text;
};

class TraceLineAssembler {
  public:
    // The lines that `text`, written by the process, completes.
    std::vector<TraceLine> Add(std::uint32_t processId, std::string_view text);
    // What is left of every process's last line, at the end of the capture.
    std::vector<TraceLine> Flush();

    // A process's text without a line end is held at most this long (bytes), then given as a
    // line of its own, so that one that never ends a line cannot grow the capture.
    static constexpr std::size_t kLongestHeldText = 64 * 1024;

  private:
    std::map<std::uint32_t, std::string> held_;
};

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2027-01-02 14:55:01.123 [pid 328, session 1] TEXT".
std::string FormatTraceRecord(const LocalTime& time, std::uint32_t processId,
                              std::uint32_t sessionId, std::string_view text);

// Whether an executable is one of Kelvra's programs: "Kelvra.exe" or "kelvra-NAME.exe" in any
// letter case, with or without its folder.
bool IsKelvraProgram(std::wstring_view imagePath);

}  // namespace kelvra::tracetool
