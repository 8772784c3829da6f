#pragma once
// The helper's trace: each step and each failure as one line "kelvra-setup: ..." on the debugger
// output channel, where Kelvra writes its own (an installer log cannot hold an EXE's output).
#include <string>

#include "base/format_text.h"
#include "base/outcome.h"

namespace kelvra::setup {

void TraceLine(const std::wstring& text);

template <typename... Args>
void TraceStep(FormatFor<Args...> format, const Args&... args) {
    TraceLine(Format<Args...>(format, args...));
}

// A failure of a system call, with its code: "TEXT ERR CODE".
Failure SystemFailure(const std::wstring& text, unsigned long code);

}  // namespace kelvra::setup
