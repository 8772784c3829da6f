#pragma once
// What a scenario shows on standard output: the system's trace exactly as written to the
// debugger channel, message boxes and answers to queries each on a line of their own.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvra::simrun {

class OutputWriter {
  public:
    // A quiet writer drops the trace and keeps everything else.
    explicit OutputWriter(std::ostream& out, bool quiet = false) : out_(out), quiet_(quiet) {}

    // One text of the debugger channel, unchanged (no prefix, no added line end).
    void Trace(std::wstring_view text);
    // "[msgbox] CAPTION: TEXT".
    void MessageBox(std::wstring_view caption, std::wstring_view text);
    // "= TEXT".
    void Answer(std::string_view text);
    // A line of the runner's own, e.g. the demo's narration.
    void Line(std::string_view text);

  private:
    void StartOwnLine();
    void Write(std::string_view utf8);

    std::ostream& out_;
    const bool quiet_;
    std::mutex mutex_;
    bool atLineStart_ = true;
};

}  // namespace kelvra::simrun
