#include "os/sim/machine/fiber_stacks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(KELVRA_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kelvra::sim {
namespace {

constexpr std::uint64_t kIntactMark[] = {0x6b656c7672612d73ull, 0x7461636b2d656e64ull};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "kelvra-sim: %s\n", what);
    std::abort();
}

void* Map(void* at, std::size_t bytes) {
    const int fixed = at != nullptr ? MAP_FIXED : 0;
    void* mapped = mmap(at, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
    if (mapped == MAP_FAILED)
        Fail("no memory left for the stack of a simulated thread");
    return mapped;
}

}  // namespace

FiberStacks::~FiberStacks() {
    for (void* mapping : mappings_)
        munmap(mapping, kStackBytes * kStacksPerMapping);
}

void* FiberStacks::Take() {
    void* stack = nullptr;
    if (!free_.empty()) {
        stack = free_.back();
        free_.pop_back();
    } else {
        auto* mapping = static_cast<char*>(Map(nullptr, kStackBytes * kStacksPerMapping));
        mappings_.push_back(mapping);
        // Untouched, so handed out after those that kept their pages, in the order of their
        // addresses.
        for (std::size_t i = 1; i < kStacksPerMapping; ++i)
            free_.push_front(mapping + i * kStackBytes);
        stack = mapping;
    }
#if defined(KELVRA_ASAN)
    // The frames the last thread left on it (it switched away for good from inside them) are
    // no frames of the next one.
    ASAN_UNPOISON_MEMORY_REGION(stack, kStackBytes);
#endif
    std::memcpy(stack, kIntactMark, sizeof kIntactMark);
    return stack;
}

void FiberStacks::Give(void* stack) {
    CheckIntact(stack);
#if defined(KELVRA_TSAN)
    constexpr bool kForget = true;
#else
    constexpr bool kForget = false;
#endif
    if (kForget || free_.size() >= kStacksKeptResident) {
        Map(stack, kStackBytes);
        free_.push_front(stack);
    } else {
        free_.push_back(stack);
    }
}

void FiberStacks::CheckIntact(const void* stack) {
    if (std::memcmp(stack, kIntactMark, sizeof kIntactMark) != 0)
        Fail("the stack of a simulated thread has overflowed");
}

}  // namespace kelvra::sim
