#pragma once
#include <cstddef>

namespace kelvra::os {

// Memory a driver may be told to write into by a 32-bit address.
class IMemory {
  public:
    virtual ~IMemory() = default;
    // Writable memory whose every byte lies below 4 GiB; null on failure.
    virtual void* AllocateBelow4GiB(std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;
};

}  // namespace kelvra::os
