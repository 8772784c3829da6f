/*
 * Declares the portable clock on top of the Windows tick count, sleep and performance counter.
 */
#pragma once
#include "os/clock.h"

namespace kelvra::win32 {

class Win32Clock final : public os::IClock {
  public:
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint64_t MicrosecondCount() override;
};

}  // namespace kelvra::win32
