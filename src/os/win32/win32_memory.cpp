#include "os/win32/win32_memory.h"

#include <cstdint>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

void* Commit(void* address, std::size_t bytes) {
    return ::VirtualAlloc(address, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// A 64-bit process: walk the free regions of the low 4 GiB and place the block at the first one
// it fits into, aligned to the allocation granularity. A region another thread takes meanwhile
// only makes that attempt fail; the walk goes on with the next region.
void* CommitInLowFreeRegion(std::size_t bytes) {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::uint64_t granularity = system.dwAllocationGranularity;
    std::uint64_t address = granularity;  // the first granule is never available
    while (address + bytes <= kFourGiB) {
        MEMORY_BASIC_INFORMATION region{};
        if (::VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region)) == 0)
            break;
        const auto regionStart = reinterpret_cast<std::uint64_t>(region.BaseAddress);
        const std::uint64_t regionEnd = regionStart + region.RegionSize;
        if (region.State == MEM_FREE) {
            const std::uint64_t start = (regionStart + granularity - 1) / granularity * granularity;
            if (start + bytes <= regionEnd && start + bytes <= kFourGiB) {
                if (void* block = Commit(reinterpret_cast<void*>(start), bytes))
                    return block;
            }
        }
        address = regionEnd;
    }
    return nullptr;
}

}  // namespace

void* Win32Memory::AllocateBelow4GiB(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    if constexpr (sizeof(void*) == 4) {
        // Every address of a 32-bit process lies below 4 GiB.
        return Commit(nullptr, bytes);
    } else {
        return CommitInLowFreeRegion(bytes);
    }
}

void Win32Memory::Free(void* block) {
    if (block != nullptr)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace kelvra::win32
