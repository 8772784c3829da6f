#pragma once
// The served panel's recording: every command that ran, as its scenario line, with the time that
// passed before it as a "wait" line, so that `kelvra-sim FILE.kss` replays it. The recording is
// bounded: a command whose line no longer fits is not recorded, nor any after it (a replay that
// skipped one would go its own way), and the script ends with a comment that says so.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

// The most bytes of recorded lines: tens of thousands of the page's commands.
inline constexpr std::size_t kMostRecordedBytes = 1024 * 1024;

class PanelRecording {
  public:
    // The first comment names the options a replay needs besides the script.
    explicit PanelRecording(const SimOptions& options);

    // Records the line of a command that ran after `waitedMs` of the machine's time; a line is
    // never recorded once one did not fit.
    void Add(std::uint64_t waitedMs, std::string_view line);
    bool full() const { return full_; }
    // The recording as a script; `waitedMs` is the time since the last recorded command, which
    // the page has seen pass too.
    std::string Script(std::uint64_t waitedMs) const;

  private:
    std::string header_;
    std::string lines_;
    bool full_ = false;
};

// `text` as one word of a POSIX shell's command line, on one line: in single quotes, or where it
// holds a control character in $'...' with escapes.
std::string ShellWord(std::string_view text);

}  // namespace kelvra::simrun
