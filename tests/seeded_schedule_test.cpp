// Seeded exploration of thread orders: the same seed gives the same interleaving, other seeds
// give others, the clock never moves for a switch, and without a seed the order is the fixed one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

struct Interleaving {
    std::string order;
    std::uint64_t endMs = 0;
};

// Three threads each take a lock and note their letter four times; every lock call is a point
// where Windows could switch threads.
Interleaving RunThreeThreads(std::optional<std::uint64_t> seed) {
    MachineOptions options;
    options.scheduleSeed = seed;
    VirtualMachine machine(options);
    Interleaving result;
    machine.StartProcess({L"C:\\t.exe", L"", 1, false}, [&result](os::Os& os) {
        auto lock = os.sync.CreateCriticalSection();
        std::vector<std::unique_ptr<os::IThread>> threads;
        for (char letter : {'a', 'b', 'c'}) {
            threads.push_back(os.sync
                                  .StartThread([&, letter]() -> std::uint32_t {
                                      for (int round = 0; round < 4; ++round) {
                                          os::CriticalSectionLock hold(*lock);
                                          result.order += letter;
                                      }
                                      return 0;
                                  })
                                  .value);
        }
        for (auto& thread : threads)
            thread->Wait(os::kInfinite);
        return 0u;
    });
    machine.RunUntilIdle();
    result.endMs = machine.scheduler().NowMs();
    return result;
}

TEST(SeededSchedule, WithoutASeedEachThreadRunsUntilItBlocks) {
    EXPECT_EQ(RunThreeThreads(std::nullopt).order, "aaaabbbbcccc");
}

TEST(SeededSchedule, TheSameSeedGivesTheSameRunAndOtherSeedsOtherOnes) {
    std::set<std::string> orders;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const Interleaving first = RunThreeThreads(seed);
        const Interleaving again = RunThreeThreads(seed);
        EXPECT_EQ(first.order, again.order) << "seed " << seed;
        EXPECT_EQ(first.order.size(), 12u);
        EXPECT_EQ(first.endMs, 0u) << "a switch never moves the clock";
        orders.insert(first.order);
    }
    // Interleaved orders come up, not only the three thread orders of whole runs.
    EXPECT_GE(orders.size(), 4u);
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const std::string& order) {
        return order.find("ab") != std::string::npos && order.find("ba") != std::string::npos;
    })) << "no seed interleaved the threads";
}

}  // namespace
}  // namespace kelvra::sim
