#pragma once
// The served panel's output (trace, message boxes, answers) as the scenario runner writes it:
// kept whole for the page and the recording, handed to the echo on standard output (which never
// blocks), and told to whoever waits for it to grow.
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>

#include "kelvra-sim/output_echo.h"

namespace kelvra::simrun {

class ServedLog : public std::streambuf {
  public:
    // `grew` is called after every write, outside the log's lock.
    ServedLog(OutputEcho& echo, std::function<void()> grew) : echo_(echo), grew_(std::move(grew)) {}

    std::size_t size() const;
    // The text from `offset` on (empty past the end).
    std::string From(std::size_t offset) const;

  protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

  private:
    OutputEcho& echo_;
    std::function<void()> grew_;
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace kelvra::simrun
