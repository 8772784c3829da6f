/*
 * Maps anonymous pages that end at or below 4 GiB and records each block's size under its start
 * address. Free and the destructor take the length for munmap from that record, and Contains
 * checks addresses against it.
 */
#include "os/sim/boundary/sim_low_memory.h"

#include <sys/mman.h>

namespace kelvra::sim {

namespace {
constexpr std::uint64_t k4GiB = 0x100000000ull;

void* MapBelow4GiB(std::size_t bytes) {
#ifdef MAP_32BIT
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (block != MAP_FAILED)
        return block;
#endif
    // Without MAP_32BIT, ask for low addresses one after the other.
    for (std::uintptr_t hint = 0x10000000; hint < 0xF0000000; hint += 0x1000000) {
        // Without MAP_FIXED the address is only a hint and the kernel may place the block
        // elsewhere, so a block that ends too high is unmapped before the next hint is tried.
        void* block = mmap(reinterpret_cast<void*>(hint), bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            continue;
        if (reinterpret_cast<std::uintptr_t>(block) + bytes <= k4GiB)
            return block;
        munmap(block, bytes);
    }
    return nullptr;
}
}  // namespace

SimLowMemory::~SimLowMemory() {
    for (const auto& [address, bytes] : blocks_)
        munmap(reinterpret_cast<void*>(address), bytes);
}

void* SimLowMemory::AllocateBelow4GiB(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* block = MapBelow4GiB(bytes);
    if (block != nullptr)
        blocks_[reinterpret_cast<std::uintptr_t>(block)] = bytes;
    return block;
}

void SimLowMemory::Free(void* block) {
    auto it = blocks_.find(reinterpret_cast<std::uintptr_t>(block));
    if (it == blocks_.end())
        return;
    munmap(block, it->second);
    blocks_.erase(it);
}

bool SimLowMemory::Contains(std::uint64_t address, std::size_t bytes) const {
    // The first block starting after the address is found, so the one before it is the only
    // candidate. For 0x1000 bytes at 0x10000000, address 0x10000FFC fits with 4 bytes but not with
    // 8.
    auto it = blocks_.upper_bound(static_cast<std::uintptr_t>(address));
    if (it == blocks_.begin())
        return false;
    --it;
    return address >= it->first && address + bytes <= it->first + it->second;
}

}  // namespace kelvra::sim
