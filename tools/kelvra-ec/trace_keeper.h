#pragma once
// A debugger output channel that passes every text on and keeps the last one, so that a tool
// can also report the failure the system traced.
#include <string>

#include "os/debug_output.h"

namespace kelvra::ectool {

class TraceKeeper final : public os::IDebugOutput {
  public:
    explicit TraceKeeper(os::IDebugOutput& channel) : channel_(channel) {}

    void OutputDebugString(std::wstring_view text) override {
        last_.assign(text);
        channel_.OutputDebugString(text);
    }
    // The last text without its line end; empty when nothing was traced.
    std::wstring LastLine() const {
        std::wstring line = last_;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
            line.pop_back();
        return line;
    }

  private:
    os::IDebugOutput& channel_;
    std::wstring last_;
};

}  // namespace kelvra::ectool
