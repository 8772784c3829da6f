#pragma once
#include "os/console.h"

namespace kelvra::win32 {

// The process's standard handles: wide text on a console, UTF-8 when redirected to a file or
// a pipe.
class Win32Console final : public os::IConsole {
  public:
    void WriteOutput(std::wstring_view text) override;
    void WriteError(std::wstring_view text) override;
};

}  // namespace kelvra::win32
