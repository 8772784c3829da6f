/*
 * Declares the debug text service on top of OutputDebugStringW; it holds no state.
 */
#pragma once
#include "os/debug_output.h"

namespace kelvra::win32 {

class Win32DebugOutput final : public os::IDebugOutput {
  public:
    void OutputDebugString(std::wstring_view text) override;
};

}  // namespace kelvra::win32
