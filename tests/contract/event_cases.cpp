// Auto-reset and manual-reset events.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

// Bounds the waits that are expected to succeed, so that a lost wake-up ends in a finding and not
// in a hanging run.
constexpr std::uint32_t kPatienceMs = 5000;

std::string WaitName(os::WaitResult result) {
    switch (result) {
        case os::WaitResult::kSignaled:
            return "signalled";
        case os::WaitResult::kTimeout:
            return "time-out";
        case os::WaitResult::kFailed:
            return "failed";
    }
    return "unknown";
}

void CheckWait(CaseContext& context, os::WaitResult actual, os::WaitResult expected,
               std::string_view what) {
    // The texts are put together only on a mismatch; Check then gets false because the comparison
    // has already been made here.
    if (actual != expected) {
        context.Check(false, std::string(what) + ": got " + WaitName(actual) + ", Windows gives " +
                                 WaitName(expected));
    }
}

void AutoResetEventReleasesOneWait(CaseContext& context) {
    using enum os::WaitResult;
    auto event = context.os.sync.CreateEvent(false, false);
    CheckWait(context, event->Wait(0), kTimeout, "new, unsignalled");
    event->Set();
    // A second Set on a signalled event adds nothing: the signal is a state and not a count, so
    // the first wait below takes it and the next one times out.
    event->Set();
    CheckWait(context, event->Wait(0), kSignaled, "after two Sets");
    CheckWait(context, event->Wait(0), kTimeout, "after its one wait was released");
    auto signalled = context.os.sync.CreateEvent(false, true);
    CheckWait(context, signalled->Wait(0), kSignaled, "created signalled");
    CheckWait(context, signalled->Wait(0), kTimeout, "created signalled, after one wait");
    event->Set();
    // Reset withdraws a signal that no wait has taken yet, so the wait after it must time out.
    event->Reset();
    CheckWait(context, event->Wait(0), kTimeout, "set, then reset");
}

void ManualResetEventStaysSignalledUntilReset(CaseContext& context) {
    using enum os::WaitResult;
    auto event = context.os.sync.CreateEvent(true, false);
    CheckWait(context, event->Wait(0), kTimeout, "new, unsignalled");
    event->Set();
    CheckWait(context, event->Wait(0), kSignaled, "after Set");
    // The same wait is repeated because only a second success shows that the first one left the
    // signal in place.
    CheckWait(context, event->Wait(0), kSignaled, "after Set, a second wait");
    event->Reset();
    CheckWait(context, event->Wait(0), kTimeout, "after Reset");
    auto signalled = context.os.sync.CreateEvent(true, true);
    CheckWait(context, signalled->Wait(0), kSignaled, "created signalled");
    CheckWait(context, signalled->Wait(0), kSignaled, "created signalled, a second wait");
}

// Starts `count` threads that each wait once for the event; `released` counts those whose
// wait was signalled.
std::vector<std::unique_ptr<os::IThread>> StartWaiters(CaseContext& context, os::IEvent& event,
                                                       int count, std::atomic<int>& released) {
    std::vector<std::unique_ptr<os::IThread>> waiters;
    for (int i = 0; i < count; ++i) {
        // The thread keeps references to the event and the counter, so the caller has to keep both
        // alive until the waiters have ended.
        auto started = context.os.sync.StartThread([&event, &released]() -> std::uint32_t {
            // A wait that times out also lets the thread end, so the end of a thread alone does
            // not prove a release; the counter tells the two apart.
            if (event.Wait(kPatienceMs) == os::WaitResult::kSignaled)
                ++released;
            return 0;
        });
        context.CheckEqual(started.error, os::error::kSuccess, "starting a waiting thread");
        // A thread that failed to start is a finding and is left out, so the result can hold fewer
        // than `count` waiters.
        if (started.ok())
            waiters.push_back(std::move(started.value));
    }
    return waiters;
}

// One Set of an auto-reset event releases exactly one of two waiting threads; the other one
// needs a second Set.
void AutoResetSetReleasesOneOfTwoWaiters(CaseContext& context) {
    auto event = context.os.sync.CreateEvent(false, false);
    std::atomic<int> released = 0;
    auto waiters = StartWaiters(context, *event, 2, released);
    // The pause gives both threads time to block in their wait. A late thread does not spoil the
    // result, because the signal stays until one wait takes it.
    context.os.clock.Sleep(20);
    event->Set();
    int ended = 0;
    for (auto& waiter : waiters) {
        // The waiter still blocked costs the full 200 ms here. That is far below its own patience
        // of 5000 ms, so it is still waiting when the second Set comes.
        if (waiter->Wait(200) == os::WaitResult::kSignaled)
            ++ended;
    }
    context.CheckEqual(ended, 1, "waiters that ended after one Set");
    event->Set();
    for (auto& waiter : waiters) {
        // The waiter that ended after the first Set is waited for again, which succeeds at once
        // because a thread that has ended stays signalled.
        context.Check(waiter->Wait(kPatienceMs) == os::WaitResult::kSignaled,
                      "a waiter did not end after the second Set");
    }
    context.CheckEqual(released.load(), 2, "waits released by two Sets");
    CheckWait(context, event->Wait(0), os::WaitResult::kTimeout, "after both waits were released");
}

// One Set of a manual-reset event releases every waiting thread and the event stays signalled.
void ManualResetSetReleasesEveryWaiter(CaseContext& context) {
    auto event = context.os.sync.CreateEvent(true, false);
    std::atomic<int> released = 0;
    auto waiters = StartWaiters(context, *event, 3, released);
    context.os.clock.Sleep(20);
    // A thread that reaches its wait only after this Set is released too, since nothing resets the
    // event.
    event->Set();
    for (auto& waiter : waiters) {
        context.Check(waiter->Wait(kPatienceMs) == os::WaitResult::kSignaled,
                      "a waiter did not end after the Set");
    }
    context.CheckEqual(released.load(), 3, "waits released by one Set");
    CheckWait(context, event->Wait(0), os::WaitResult::kSignaled, "after the waits were released");
}

}  // namespace

std::vector<ContractCase> EventCases() {
    // The empty last member declares no known difference, so a finding in one of these cases is a
    // failure on whichever backend runs it.
    return {
        {"EventAutoResetReleasesOneWait", AutoResetEventReleasesOneWait, {}},
        {"EventManualResetStaysSignalledUntilReset", ManualResetEventStaysSignalledUntilReset, {}},
        {"EventAutoResetSetReleasesOneOfTwoWaiters", AutoResetSetReleasesOneOfTwoWaiters, {}},
        {"EventManualResetSetReleasesEveryWaiter", ManualResetSetReleasesEveryWaiter, {}},
    };
}

}  // namespace kelvra::contract
