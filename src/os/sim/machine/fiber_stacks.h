#pragma once
// The stacks of the virtual threads. A simulated panel may hold a hundred thousand threads at
// once (a storm of firmware events, each action waiting its turn at the EC), more than the
// kernel allows mappings when each stack is a mapping of its own with a guard page: the stacks
// are cut from large mappings instead and handed out again once their thread has ended. The
// stacks of the last few threads to end keep their pages for the next ones; beyond those, a
// stack that comes back is mapped afresh, so that its pages go back to the system (after a storm
// the resident memory falls back with the threads alive). Under ThreadSanitizer every stack that
// comes back is mapped afresh, so that it forgets the accesses of the thread that used it. With
// no guard page between them, an overflow is caught by a mark at the low end of each stack,
// which must be intact whenever its thread hands over or ends.
#include <cstddef>
#include <deque>
#include <vector>

// AddressSanitizer is on: gcc says so with __SANITIZE_ADDRESS__, clang (the fuzz targets' build)
// only through __has_feature. Every switch of stacks must be told to it.
#if defined(__SANITIZE_ADDRESS__)
#define KELVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVRA_ASAN 1
#endif
#endif

namespace kelvra::sim {

class FiberStacks {
  public:
    // The sanitizers' frames are larger.
#if defined(KELVRA_ASAN) || defined(KELVRA_TSAN)
    static constexpr std::size_t kStackBytes = std::size_t{1} << 20;
#else
    static constexpr std::size_t kStackBytes = std::size_t{256} << 10;
#endif

    FiberStacks() = default;
    ~FiberStacks();
    FiberStacks(const FiberStacks&) = delete;
    FiberStacks& operator=(const FiberStacks&) = delete;

    // The lowest address of a stack of kStackBytes.
    void* Take();
    void Give(void* stack);
    // Aborts the run when the stack's mark at its low end has been overwritten.
    static void CheckIntact(const void* stack);

  private:
    static constexpr std::size_t kStacksPerMapping = 32;
    static constexpr std::size_t kStacksKeptResident = 64;
    std::vector<void*> mappings_;
    // Those that kept their pages at the back, handed out first.
    std::deque<void*> free_;
};

}  // namespace kelvra::sim
