/*
 * Declares the allocator for blocks lying wholly below 4 GiB, which go back through its own Free.
 */
#pragma once
#include "os/memory.h"

namespace kelvra::win32 {

class Win32Memory final : public os::IMemory {
  public:
    void* AllocateBelow4GiB(std::size_t bytes) override;
    void Free(void* block) override;
};

}  // namespace kelvra::win32
