/*
 * Reads a decimal schedule seed from the environment, hands it to simulated machines and, when one
 * is set, registers a listener that prints it beside failures.
 */
#include "schedule_seed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvra::test {

namespace {

// Names the seed beside every failure of a seeded run.
class SeedReporter : public ::testing::EmptyTestEventListener {
  public:
    explicit SeedReporter(std::uint64_t seed) : seed_(seed) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) {
            std::printf("schedule seed %llu (KELVRA_SCHEDULE_SEED=%llu replays it)\n",
                        static_cast<unsigned long long>(seed_),
                        static_cast<unsigned long long>(seed_));
        }
    }

  private:
    const std::uint64_t seed_;
};

// Registered before the tests run: gtest_main starts them after every static initialiser.
const bool kSeedReporterRegistered = [] {
    // Without a seed no listener is added. Append passes ownership to GoogleTest, which deletes
    // the reporter.
    if (const auto seed = ScheduleSeedFromEnvironment())
        ::testing::UnitTest::GetInstance()->listeners().Append(new SeedReporter(*seed));
    return true;
}();

}  // namespace

std::optional<std::uint64_t> ScheduleSeedFromEnvironment() {
    const char* text = std::getenv("KELVRA_SCHEDULE_SEED");
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(text, &end, 10);
    // The whole text must be consumed: "12a" stops at the "a" and aborts instead of running with
    // seed 12. The static initialiser above makes this happen before any test starts.
    if (*end != '\0') {
        std::fprintf(stderr, "KELVRA_SCHEDULE_SEED must be a number, not '%s'\n", text);
        std::abort();
    }
    return seed;
}

// An absent seed is passed on as an empty optional.
sim::MachineOptions SeededMachineOptions() {
    sim::MachineOptions options;
    options.scheduleSeed = ScheduleSeedFromEnvironment();
    return options;
}

}  // namespace kelvra::test
