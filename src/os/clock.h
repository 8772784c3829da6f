#pragma once
#include <cstdint>

namespace kelvra::os {

// The millisecond tick count and the plain pause. The tick count is 32 bits wide and wraps
// after about 49.7 days, so durations are always taken as unsigned differences.
class IClock {
  public:
    virtual ~IClock() = default;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // A counter in microseconds from an arbitrary start, for waits shorter than a tick.
    virtual std::uint64_t MicrosecondCount() = 0;
};

}  // namespace kelvra::os
