#pragma once
// The served panel's copy of its output on standard output, written by a thread of its own, so
// that a reader that does not keep up (a pipe into a pager that is not scrolled) never holds the
// panel: the log hands each text over and goes on. At most kMostWaitingEchoBytes wait to be
// written; what comes while that much waits is dropped, and where it was dropped a line of
// kelvra-sim's own says how much. Once the destination has gone (the pager quit), nothing more
// is written.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace kelvra::simrun {

inline constexpr std::size_t kMostWaitingEchoBytes = 1024 * 1024;

class OutputEcho {
  public:
    // Writes all of the text and returns true, or false when the destination has gone.
    using Sink = std::function<bool(std::string_view)>;

    explicit OutputEcho(Sink sink);
    // Lets the thread write what waits for at most 300 ms; a thread still blocked in a write
    // then is left to end with the process, and what waits is dropped.
    ~OutputEcho();
    OutputEcho(const OutputEcho&) = delete;
    OutputEcho& operator=(const OutputEcho&) = delete;

    // Never blocks on the destination.
    void Write(std::string_view text);

  private:
    struct Shared;
    static void WriteOut(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread writer_;
};

// The sink of a stream: each text written and flushed.
OutputEcho::Sink StreamSink(std::ostream& out);
// The sink of the process's standard output: its descriptor written directly, past the C
// library's stream, whose lock a write blocked on a full pipe would hold when the process
// exits and flushes it.
OutputEcho::Sink StandardOutputSink();

}  // namespace kelvra::simrun
