/*
 * Runs failure plans against a FaultInjector and compares which of five successive calls of one
 * step fail. Each plan is set on a fresh injector, whose answers become a string of five marks, so
 * a row reads as a pattern over time.
 */
#include "os/sim/machine/fault_injector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvra::sim {
namespace {

constexpr os::SystemError kError = 31;

// Which of five calls of the step fail under a plan: "x" failed, "." went through.
std::string Outcomes(const std::function<void(FaultInjector&)>& plan) {
    FaultInjector faults;
    plan(faults);
    std::string outcomes;
    for (int call = 0; call < 5; ++call) {
        // An empty answer lets the call through; otherwise it holds the error code, which must be
        // the planned one.
        const auto error = faults.Take("DeviceIoControl");
        EXPECT_TRUE(!error || *error == kError);
        outcomes += error ? 'x' : '.';
    }
    return outcomes;
}

TEST(FaultInjector, PlansFailTheCallsTheyName) {
    struct Case {
        const char* name;
        std::function<void(FaultInjector&)> plan;
        const char* outcomes;
    };
    // FailAt counts calls from 1: position 3 gives "..x..", and position 0 matches no call.
    const Case cases[] = {
        {"none", [](FaultInjector&) {}, "....."},
        {"next", [](FaultInjector& f) { f.FailNext("DeviceIoControl", kError); }, "x...."},
        {"next three", [](FaultInjector& f) { f.FailNext("DeviceIoControl", kError, 3); }, "xxx.."},
        {"next none", [](FaultInjector& f) { f.FailNext("DeviceIoControl", kError, 0); }, "....."},
        {"at 1", [](FaultInjector& f) { f.FailAt("DeviceIoControl", kError, 1); }, "x...."},
        {"at 3", [](FaultInjector& f) { f.FailAt("DeviceIoControl", kError, 3); }, "..x.."},
        {"at 0", [](FaultInjector& f) { f.FailAt("DeviceIoControl", kError, 0); }, "....."},
        {"always", [](FaultInjector& f) { f.FailAlways("DeviceIoControl", kError); }, "xxxxx"},
        {"other step", [](FaultInjector& f) { f.FailNext("CreateFileW", kError, 5); }, "....."},
        {"later plan replaces",
         [](FaultInjector& f) {
             // Were the two plans added together, all five calls would fail; only the second call
             // does, so the later plan stands alone.
             f.FailNext("DeviceIoControl", kError, 5);
             f.FailAt("DeviceIoControl", kError, 2);
         },
         ".x..."},
        {"cleared",
         [](FaultInjector& f) {
             f.FailAlways("DeviceIoControl", kError);
             f.Clear("DeviceIoControl");
         },
         "....."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcomes(c.plan), c.outcomes) << c.name;
}

}  // namespace
}  // namespace kelvra::sim
