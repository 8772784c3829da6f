#pragma once
// Where a virtual thread runs: a stack of its own (or, for the thread that drives the machine,
// the host thread's stack) and the processor state saved when it handed over. A switch saves
// one context and resumes another on the same host thread, a function call that costs the
// kernel nothing. The sanitizers are told of each switch: AddressSanitizer which stack is in
// use, ThreadSanitizer which fiber runs, with no order made between the two (the simulated
// kernel makes the orders Windows makes, tsan_edges.h). Each context also keeps the host
// thread's state that belongs to one thread of execution: the C++ exceptions it is handling or
// unwinding, and ThreadSanitizer's ignoring of the simulated kernel.
#include <ucontext.h>

#include <cstddef>
#include <memory>

#include "os/sim/machine/fiber_stacks.h"
#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

class FiberContext {
  public:
    using Entry = void (*)(void* argument);

    // The context of the calling host thread, on its own stack.
    FiberContext();
    // A context that runs entry(argument) on a stack of `stacks` once it is first switched to;
    // the entry never returns (its thread switches away for good).
    FiberContext(FiberStacks& stacks, Entry entry, void* argument, const char* name);
    ~FiberContext();
    FiberContext(const FiberContext&) = delete;
    FiberContext& operator=(const FiberContext&) = delete;

    // Saves the calling context in `from` and resumes `to`; returns once a switch resumes
    // `from` again.
    static void Switch(FiberContext& from, FiberContext& to);
    // Resumes `to` and never comes back: `from` has ended (its stack may go once `to` runs).
    [[noreturn]] static void SwitchForGood(FiberContext& from, FiberContext& to);

  private:
    struct ExceptionsUnderWay {
        void* caught = nullptr;
        unsigned int uncaught = 0;
    };
    static void Start(unsigned int high, unsigned int low);
    void SaveHostState();
    void RestoreHostState() const;
    void EnterStack();

    FiberStacks* stacks_ = nullptr;
    void* stack_ = nullptr;
    Entry entry_ = nullptr;
    void* argument_ = nullptr;
    ucontext_t context_{};
    ExceptionsUnderWay exceptions_;
    tsan::IgnoreState ignoring_;
    // AddressSanitizer: the stack's bounds (the host thread's learnt at its first switch) and the
    // fake stack of the frames left when it switched away.
    const void* stackBottom_ = nullptr;
    std::size_t stackSize_ = 0;
    void* fakeStack_ = nullptr;
    // ThreadSanitizer's fiber.
    void* tsanFiber_ = nullptr;
    bool ownsTsanFiber_ = false;
};

}  // namespace kelvra::sim
