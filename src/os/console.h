#pragma once
#include <string_view>

namespace kelvra::os {

// The standard output and error streams of a console program. Each call writes the text as
// given; nothing is added.
class IConsole {
  public:
    virtual ~IConsole() = default;
    virtual void WriteOutput(std::wstring_view text) = 0;
    virtual void WriteError(std::wstring_view text) = 0;
};

}  // namespace kelvra::os
