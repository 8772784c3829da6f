#pragma once
#include <string_view>

namespace kelvra::os {

// The debugger output channel: each call delivers one finished text, unchanged.
class IDebugOutput {
  public:
    virtual ~IDebugOutput() = default;
    virtual void OutputDebugString(std::wstring_view text) = 0;
};

}  // namespace kelvra::os
