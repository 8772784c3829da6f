/*
 * Checks how simulated threads wait, wake and share a virtual clock, and what becomes of their
 * waits, messages and names when a process ends. The test thread drives: it starts a process whose
 * body runs on a simulated thread, then calls Sleep to let virtual time pass or RunUntilIdle to
 * let ready threads run. Results come back through captured locals, so they are read after such a
 * call. Since time is virtual, the expected wake-up times are exact milliseconds, not ranges.
 */
#include "os/sim/machine/outside_view.h"
#include "os/sim/machine/virtual_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

namespace kelvra::sim {
namespace {

TEST(VirtualClock, TenSecondWaitCostsNoWallTime) {
    VirtualMachine machine;
    const auto wallStart = std::chrono::steady_clock::now();
    const std::uint32_t before = machine.scheduler().TickCount();
    machine.Sleep(10'000);
    EXPECT_EQ(machine.scheduler().TickCount() - before, 10'000u);
    // The limit of one second of real time leaves room for a slow host and still catches a Sleep
    // that truly blocks for ten.
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(1));
}

TEST(VirtualClock, CountsAThreadsWakeUpsButNotTheWaitsSatisfiedAtOnce) {
    VirtualMachine machine;
    std::uint32_t sleeper = 0;
    SimProcess& process = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        sleeper = os.sync.GetCurrentThreadId();
        // Manual-reset, so one signal satisfies all three waits; an auto-reset event would be
        // taken by the first and block the second for good.
        auto signaled = os.sync.CreateEvent(true, true);
        for (int i = 0; i < 3; ++i) {
            os.clock.Sleep(5);                        // a return from a block: counted
            EXPECT_EQ(signaled->Wait(os::kInfinite),  // satisfied at once: not counted
                      os::WaitResult::kSignaled);
        }
        // Keeps the thread alive and blocked after its sleeps end at 5, 10 and 15 ms, so that it
        // can be found unfinished with a count of 3.
        auto never = os.sync.CreateEvent(true, false);
        never->Wait(os::kInfinite);
        return 0u;
    });
    machine.Sleep(100);
    const auto threads = machine.scheduler().Threads();
    const auto found = std::find_if(threads.begin(), threads.end(),
                                    [&](const auto& thread) { return thread.id == sleeper; });
    ASSERT_NE(found, threads.end());
    EXPECT_EQ(found->processId, process.id());
    EXPECT_EQ(found->name, "main");
    EXPECT_EQ(found->wakeUps, 3u);
    EXPECT_FALSE(found->finished);
}

TEST(VirtualClock, TimedWaitsWakeInDeadlineOrder) {
    VirtualMachine machine;
    std::vector<std::pair<int, std::uint64_t>> wakes;
    SimProcess& process = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        std::vector<std::unique_ptr<os::IThread>> threads;
        // The order of starting differs from the order of deadlines, so one cannot be mistaken for
        // the other. The delay is captured by value because the loop variable may be gone or
        // changed by the time the thread runs.
        for (int delay : {300, 100, 200}) {
            threads.push_back(os.sync
                                  .StartThread([&, delay]() -> std::uint32_t {
                                      // Each thread waits on an event of its own that nobody sets,
                                      // so the wait can end by its timeout alone.
                                      auto event = os.sync.CreateEvent(false, false);
                                      EXPECT_EQ(event->Wait(static_cast<std::uint32_t>(delay)),
                                                os::WaitResult::kTimeout);
                                      const OutsideView outside;
                                      wakes.emplace_back(delay, machine.scheduler().NowMs());
                                      return 0;
                                  })
                                  .value);
        }
        for (auto& thread : threads)
            thread->Wait(os::kInfinite);
        return 7u;
    });
    machine.Sleep(1000);
    ASSERT_EQ(wakes.size(), 3u);
    EXPECT_EQ(wakes[0], (std::pair<int, std::uint64_t>{100, 100}));
    EXPECT_EQ(wakes[1], (std::pair<int, std::uint64_t>{200, 200}));
    EXPECT_EQ(wakes[2], (std::pair<int, std::uint64_t>{300, 300}));
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.exitCode(), 7u);
}

TEST(VirtualClock, TickCountWrapsAtThirtyTwoBits) {
    VirtualMachine machine;
    machine.scheduler().SetTickCount(0xFFFFFF00u);
    machine.Sleep(0x200);
    // 0xFFFFFF00 + 0x200 is 0x100000100, of which the low 32 bits remain.
    EXPECT_EQ(machine.scheduler().TickCount(), 0x100u);
}

TEST(VirtualClock, SignalWakesWaiterBeforeItsTimeout) {
    VirtualMachine machine;
    auto event = std::make_unique<SimEvent>(machine.scheduler(), false, false);
    os::WaitResult result = os::WaitResult::kFailed;
    std::uint64_t wokeAt = 0;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os&) {
        result = event->Wait(5000);
        wokeAt = machine.scheduler().NowMs();
        return 0u;
    });
    machine.Sleep(50);
    // The driver signals at 50 ms and the clock does not move while the waiter runs, so it records
    // 50 and not its deadline of 5000.
    event->Set();
    machine.RunUntilIdle();
    EXPECT_EQ(result, os::WaitResult::kSignaled);
    EXPECT_EQ(wokeAt, 50u);
    EXPECT_FALSE(event->signaled()) << "an auto-reset event is taken by the wait";
}

// Eight threads queue at a lock and each holds it across a sleep. A release wakes one waiter,
// so each waiter wakes twice (for the lock, for its sleep) and takes the lock in the order it
// came; waking every waiter at each release made the last one wake eight times.
TEST(VirtualScheduler, ALocksReleaseWakesOneWaiterInTheOrderTheyCame) {
    VirtualMachine machine;
    constexpr int kWaiters = 8;
    std::vector<std::uint32_t> started;
    std::vector<std::uint32_t> entered;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        auto section = os.sync.CreateCriticalSection();
        section->Enter();
        std::vector<std::unique_ptr<os::IThread>> threads;
        for (int i = 0; i < kWaiters; ++i) {
            threads.push_back(os.sync
                                  .StartThread([&]() -> std::uint32_t {
                                      section->Enter();
                                      entered.push_back(os.sync.GetCurrentThreadId());
                                      // Sleeping inside the lock means that the next waiter can
                                      // enter no sooner than a millisecond later: released at 1
                                      // ms, the lock goes to the first thread at 1, the second at
                                      // 2 and the eighth at 8, so the driver's 100 ms are ample.
                                      os.clock.Sleep(1);
                                      section->Leave();
                                      return 0;
                                  })
                                  .value);
            started.push_back(threads.back()->Id());
        }
        // Blocks the starter for a millisecond with the lock still held, which gives all eight
        // threads time to run up to Enter and queue before the release.
        os.clock.Sleep(1);
        section->Leave();
        for (auto& thread : threads)
            thread->Wait(os::kInfinite);
        return 0u;
    });
    machine.Sleep(100);
    ASSERT_EQ(entered.size(), static_cast<std::size_t>(kWaiters));
    EXPECT_EQ(entered, started);
    for (const auto& thread : machine.scheduler().Threads()) {
        if (std::find(started.begin(), started.end(), thread.id) != started.end()) {
            EXPECT_EQ(thread.wakeUps, 2u) << "thread 0x" << std::hex << thread.id;
        }
    }
}

// A release (or an auto-reset signal) wakes one waiter. When that waiter's process ends before
// it could take the object, the wake-up goes to the next waiter, which would wait forever
// otherwise.
enum class WakeOneObject { kCriticalSection, kAutoResetEvent };

class WokenWaiterEnded : public testing::TestWithParam<WakeOneObject> {};

TEST_P(WokenWaiterEnded, PassesTheWakeUpToTheNextWaiter) {
    VirtualMachine machine;
    // Both objects belong to the test, so they are shared by the two processes and survive the end
    // of the first.
    SimCriticalSection section(machine.scheduler());
    SimEvent event(machine.scheduler(), false, false);
    const bool useSection = GetParam() == WakeOneObject::kCriticalSection;
    // Blocks until the chosen object is obtained. The lock is left again at once, while the event
    // is used up by the wait itself.
    auto take = [&] {
        if (useSection) {
            section.Enter();
            section.Leave();
        } else {
            event.Wait(os::kInfinite);
        }
    };
    // The driver holds the lock so that both processes have to queue for it. The event needs no
    // such step, being created unsignaled.
    if (useSection)
        section.Enter();
    bool firstTook = false;
    bool secondTook = false;
    SimProcess& first = machine.StartProcess({L"C:\a.exe", L"", 1, false}, [&](os::Os&) {
        take();
        firstTook = true;
        return 0u;
    });
    // Lets the first process reach its wait before the second starts, which settles their order in
    // the queue.
    machine.RunUntilIdle();
    machine.StartProcess({L"C:\b.exe", L"", 1, false}, [&](os::Os&) {
        take();
        secondTook = true;
        return 0u;
    });
    machine.RunUntilIdle();
    // The first waiter is woken, and ended before its turn comes.
    if (useSection) {
        section.Leave();
    } else {
        event.Set();
    }
    // Comes with no run of the machine since the release, so the first waiter has been chosen but
    // has not taken the object. Its flag therefore stays false.
    machine.TerminateProcess(first, 1);
    machine.RunUntilIdle();
    EXPECT_FALSE(firstTook);
    EXPECT_TRUE(secondTook);
}

INSTANTIATE_TEST_SUITE_P(WakeOneObjects, WokenWaiterEnded,
                         testing::Values(WakeOneObject::kCriticalSection,
                                         WakeOneObject::kAutoResetEvent),
                         [](const testing::TestParamInfo<WakeOneObject>& info) {
                             return info.param == WakeOneObject::kCriticalSection
                                        ? "CriticalSection"
                                        : "AutoResetEvent";
                         });

TEST(VirtualMachineProcesses, TerminateEndsBlockedThreadsAndFreesMutexName) {
    VirtualMachine machine;
    SimProcess& first = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [](os::Os& os) {
        EXPECT_EQ(os.process.CreateMutex(L"Local\\X", true).lastError, 0u);
        os::Message message;
        // No message ever comes, so the thread is blocked here, still owning the mutex, when it is
        // terminated.
        while (os.messages.GetMessage(message)) {
        }
        return 0u;
    });
    machine.RunUntilIdle();
    machine.TerminateProcess(first, 3);
    machine.RunUntilIdle();
    EXPECT_EQ(machine.scheduler().LiveThreadCount(first.id()), 0u);
    os::SystemError second = 1;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        second = os.process.CreateMutex(L"Local\\X", true).lastError;
        return 0u;
    });
    machine.RunUntilIdle();
    // Success rather than a report that the name exists: the end of the first process gave up the
    // name without any call of its own.
    EXPECT_EQ(second, os::error::kSuccess);
}

}  // namespace
}  // namespace kelvra::sim

namespace kelvra::sim {
namespace {

TEST(VirtualClock, OtherThreadsRunWhileTheDriverWaitsOutsideAndTheClockStands) {
    VirtualMachine machine;
    std::promise<void> reached;
    bool sleptThrough = false;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        reached.set_value();
        os.clock.Sleep(1000);
        sleptThrough = true;
        return 0u;
    });
    // Host-side blocking work (reading a script line): without the baton handed on, the
    // simulated thread could never fulfil the promise.
    machine.scheduler().RunOutside([&] { reached.get_future().wait(); });
    EXPECT_EQ(machine.scheduler().NowMs(), 0u) << "no time passes while the driver is outside";
    // The sleep of 1000 ms ends in virtual time that has not passed yet.
    EXPECT_FALSE(sleptThrough);
    machine.Sleep(1000);
    EXPECT_TRUE(sleptThrough);
}

TEST(SimMessageQueues, PostedMessagesComeBeforeQuitAndEndedThreadsRefusePosts) {
    VirtualMachine machine;
    std::vector<std::uint32_t> received;
    int quitCode = -1;
    std::uint32_t threadId = 0;
    SimProcess& process = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        threadId = os.sync.GetCurrentThreadId();
        os::Message message;
        while (os.messages.GetMessage(message))
            received.push_back(message.message);
        // GetMessage returns false for the quit message but has filled it in, so its wParam holds
        // the 5 posted below.
        quitCode = static_cast<int>(message.wParam);
        return 0u;
    });
    machine.RunUntilIdle();
    os::IMessageQueue& queues = process.os().messages;
    ASSERT_EQ(queues.PostThreadMessage(threadId, {0, os::kWmApp + 1, 0, 0}), 0u);
    ASSERT_EQ(queues.PostThreadMessage(threadId, {0, os::kWmApp + 2, 0, 0}), 0u);
    ASSERT_EQ(queues.PostThreadMessage(threadId, {0, os::kWmQuit, 5, 0}), 0u);
    machine.RunUntilIdle();
    EXPECT_EQ(received, (std::vector<std::uint32_t>{os::kWmApp + 1, os::kWmApp + 2}));
    EXPECT_EQ(quitCode, 5);
    // The quit message has ended the loop and with it the thread, so its id no longer names a
    // queue.
    EXPECT_EQ(queues.PostThreadMessage(threadId, {0, os::kWmApp, 0, 0}),
              os::error::kInvalidThreadId);
}

TEST(SimMessageQueues, MessageWaitWakesOnEventMessageOrTimeout) {
    VirtualMachine machine;
    SimEvent event(machine.scheduler(), false, false);
    std::vector<os::MsgWaitResult::Kind> kinds;
    std::vector<std::uint64_t> times;
    std::uint32_t threadId = 0;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        threadId = os.sync.GetCurrentThreadId();
        os::IEvent* events[] = {&event};
        for (int i = 0; i < 3; ++i) {
            kinds.push_back(os.messages.MsgWaitForEvents(events, 100).kind);
            times.push_back(machine.scheduler().NowMs());
            os::Message message;
            // Empties the queue between rounds; the message of the second round could otherwise
            // end the third at once.
            while (os.messages.PeekMessage(message)) {
            }
        }
        return 0u;
    });
    machine.Sleep(10);
    event.Set();
    machine.Sleep(10);
    machine.processes().front()->os().messages.PostThreadMessage(threadId, {0, os::kWmApp, 0, 0});
    machine.Sleep(500);
    using Kind = os::MsgWaitResult::Kind;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kEvent, Kind::kMessage, Kind::kTimeout}));
    // A signal after 10 ms, a message after 10 more, then nothing: the third wait starts at 20 and
    // runs its full 100 ms to 120.
    EXPECT_EQ(times, (std::vector<std::uint64_t>{10, 20, 120}));
    EXPECT_FALSE(event.signaled()) << "the wait takes an auto-reset signal";
}

}  // namespace
}  // namespace kelvra::sim
