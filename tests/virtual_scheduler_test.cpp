#include "os/sim/virtual_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kelvra::sim {
namespace {

TEST(VirtualClock, TenSecondWaitCostsNoWallTime) {
    VirtualMachine machine;
    const auto wallStart = std::chrono::steady_clock::now();
    const std::uint32_t before = machine.scheduler().TickCount();
    machine.Sleep(10'000);
    EXPECT_EQ(machine.scheduler().TickCount() - before, 10'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(1));
}

TEST(VirtualClock, TimedWaitsWakeInDeadlineOrder) {
    VirtualMachine machine;
    std::vector<std::pair<int, std::uint64_t>> wakes;
    SimProcess& process = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&](os::Os& os) {
        std::vector<std::unique_ptr<os::IThread>> threads;
        for (int delay : {300, 100, 200}) {
            threads.push_back(os.sync
                                  .StartThread([&, delay]() -> std::uint32_t {
                                      auto event = os.sync.CreateEvent(false, false);
                                      EXPECT_EQ(event->Wait(static_cast<std::uint32_t>(delay)),
                                                os::WaitResult::kTimeout);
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
    event->Set();
    machine.RunUntilIdle();
    EXPECT_EQ(result, os::WaitResult::kSignaled);
    EXPECT_EQ(wokeAt, 50u);
    EXPECT_FALSE(event->signaled()) << "an auto-reset event is taken by the wait";
}

TEST(VirtualMachineProcesses, TerminateEndsBlockedThreadsAndFreesMutexName) {
    VirtualMachine machine;
    SimProcess& first = machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [](os::Os& os) {
        EXPECT_EQ(os.process.CreateMutex(L"Local\\X", true).lastError, 0u);
        os::Message message;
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
    EXPECT_EQ(second, os::error::kSuccess);
}

}  // namespace
}  // namespace kelvra::sim
