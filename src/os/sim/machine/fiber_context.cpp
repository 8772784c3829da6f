/*
 * Switches virtual threads by saving one context with getcontext and resuming another with
 * setcontext. A new context first runs in Start, which completes the switch through EnterStack and
 * then calls the entry; a context that switched away earlier continues inside Switch and completes
 * it there. Exception state and the ignore state belong to the host thread, so they are swapped by
 * hand around each switch. tSwitchedFrom carries the departing context across to the one that
 * resumes.
 */
#include "os/sim/machine/fiber_context.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(KELVRA_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(KELVRA_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace kelvra::sim {
namespace {

// The context a switch on this host thread came from, so that the one switched to can learn the
// host stack's bounds from AddressSanitizer.
thread_local FiberContext* tSwitchedFrom = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "kelvra-sim: %s\n", what);
    std::abort();
}

}  // namespace

// With stacks_ left null, no overflow check is made and the destructor returns no stack; the
// ThreadSanitizer fiber is borrowed, so it isn't destroyed either.
FiberContext::FiberContext() {
#if defined(KELVRA_TSAN)
    tsanFiber_ = __tsan_get_current_fiber();
#endif
}

FiberContext::FiberContext(FiberStacks& stacks, Entry entry, void* argument, const char* name)
    : stacks_(&stacks),
      stack_(stacks.Take()),
      entry_(entry),
      argument_(argument),
      stackBottom_(stack_),
      stackSize_(FiberStacks::kStackBytes) {
    if (getcontext(&context_) != 0)
        Fail("a simulated thread's context could not be made");
    context_.uc_stack.ss_sp = stack_;
    context_.uc_stack.ss_size = FiberStacks::kStackBytes;
    context_.uc_link = nullptr;
    // makecontext passes int arguments only: the context's address in two halves.
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    // For example, address 0x00007f1234567890 travels as 0x7f12 and 0x34567890, which Start joins
    // again.
    makecontext(&context_, reinterpret_cast<void (*)()>(&FiberContext::Start), 2,
                static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address));
#if defined(KELVRA_TSAN)
    tsanFiber_ = __tsan_create_fiber(0);
    __tsan_set_fiber_name(tsanFiber_, name);
    ownsTsanFiber_ = true;
#else
    (void)name;
#endif
}

FiberContext::~FiberContext() {
#if defined(KELVRA_TSAN)
    if (ownsTsanFiber_)
        __tsan_destroy_fiber(tsanFiber_);
#endif
    // Give may replace the stack's pages, so a context must not be destroyed by code still running
    // on that stack.
    if (stacks_ != nullptr)
        stacks_->Give(stack_);
}

void FiberContext::SaveHostState() {
    // ExceptionsUnderWay must match the layout of the C++ ABI's per-thread globals: the
    // caught-exception pointer, then the uncaught count.
    exceptions_ = *reinterpret_cast<ExceptionsUnderWay*>(abi::__cxa_get_globals());
    ignoring_ = tsan::CurrentIgnoreState();
}

void FiberContext::RestoreHostState() const {
    *reinterpret_cast<ExceptionsUnderWay*>(abi::__cxa_get_globals()) = exceptions_;
    tsan::SetIgnoreState(ignoring_);
}

void FiberContext::EnterStack() {
#if defined(KELVRA_ASAN)
    const void* previousBottom = nullptr;
    std::size_t previousSize = 0;
    __sanitizer_finish_switch_fiber(fakeStack_, &previousBottom, &previousSize);
    // Only a host thread's context can still have null bounds here; later switches back to it need
    // them.
    if (tSwitchedFrom != nullptr && tSwitchedFrom->stackBottom_ == nullptr) {
        tSwitchedFrom->stackBottom_ = previousBottom;
        tSwitchedFrom->stackSize_ = previousSize;
    }
#endif
}

void FiberContext::Start(unsigned int high, unsigned int low) {
    auto* self = reinterpret_cast<FiberContext*>((static_cast<std::uintptr_t>(high) << 32) | low);
    self->EnterStack();
    self->entry_(self->argument_);
    Fail("a simulated thread returned from its entry");
}

void FiberContext::Switch(FiberContext& from, FiberContext& to) {
    // The mark lies at the stack's lowest address, which a downward-growing stack reaches last.
    if (from.stacks_ != nullptr)
        FiberStacks::CheckIntact(from.stack_);
    // Saved, then resumed: getcontext returns a second time once a switch resumes `from`.
    // (AddressSanitizer intercepts swapcontext and takes the stacks it switches for unknown;
    // the pair tells it nothing, the annotations below tell it all.)
    volatile bool resumed = false;
    if (getcontext(&from.context_) != 0)
        Fail("a simulated thread's context could not be saved");
    // `resumed` is volatile so that the second return reads the stored true from the stack, not a
    // stale register copy, and skips the switch.
    if (!resumed) {
        resumed = true;
        from.SaveHostState();
        to.RestoreHostState();
        tSwitchedFrom = &from;
#if defined(KELVRA_ASAN)
        __sanitizer_start_switch_fiber(&from.fakeStack_, to.stackBottom_, to.stackSize_);
#endif
#if defined(KELVRA_TSAN)
        __tsan_switch_to_fiber(to.tsanFiber_, __tsan_switch_to_fiber_no_sync);
#endif
        setcontext(&to.context_);
        Fail("a simulated thread could not be resumed");
    }
    from.EnterStack();
}

void FiberContext::SwitchForGood(FiberContext& from, FiberContext& to) {
    if (from.stacks_ != nullptr)
        FiberStacks::CheckIntact(from.stack_);
    // Read before RestoreHostState overwrites the current state with that of `to`.
    const tsan::IgnoreState ending = tsan::CurrentIgnoreState();
    to.RestoreHostState();
    tSwitchedFrom = &from;
    tsan::EndIgnores(ending);
#if defined(KELVRA_ASAN)
    // A null save slot tells AddressSanitizer to release the ending context's fake stack.
    __sanitizer_start_switch_fiber(nullptr, to.stackBottom_, to.stackSize_);
#endif
#if defined(KELVRA_TSAN)
    __tsan_switch_to_fiber(to.tsanFiber_, __tsan_switch_to_fiber_no_sync);
#endif
    setcontext(&to.context_);
    Fail("a simulated thread could not be resumed");
}

}  // namespace kelvra::sim
