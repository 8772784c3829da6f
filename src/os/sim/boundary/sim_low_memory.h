#pragma once
// Memory below 4 GiB for the simulated drivers to write into by a 32-bit address. The simulation
// checks every such address against what it handed out before writing through it.
#include <cstdint>
#include <map>

#include "os/memory.h"

namespace kelvra::sim {

class SimLowMemory final : public os::IMemory {
  public:
    ~SimLowMemory() override;
    void* AllocateBelow4GiB(std::size_t bytes) override;
    void Free(void* block) override;
    // Whether [address, address + bytes) lies inside one block handed out here.
    bool Contains(std::uint64_t address, std::size_t bytes) const;

  private:
    std::map<std::uintptr_t, std::size_t> blocks_;
};

}  // namespace kelvra::sim
