#pragma once
// Makes chosen platform steps of the virtual machine fail. Steps are named after the platform
// call they stand for ("DeviceIoControl", "OpenSCManagerW", "ProcessIdToSessionId", ...).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kelvra::sim {

class FaultInjector {
  public:
    // A new plan for a step replaces the one it had; a plan of no calls (0) clears it.
    // The next `count` calls of the step fail with `error`.
    void FailNext(std::string_view step, os::SystemError error, unsigned count = 1);
    // The `nth` call of the step from now on (1: the next) fails with `error`; the calls before
    // it succeed.
    void FailAt(std::string_view step, os::SystemError error, unsigned nth);
    // Every call of the step fails with `error` until Clear.
    void FailAlways(std::string_view step, os::SystemError error);
    void Clear(std::string_view step);
    // Called by the step itself: the error it must fail with, if any (a planned failure is used
    // up).
    std::optional<os::SystemError> Take(std::string_view step);
    // Called at every step before its plan is looked at: every step is a call through the
    // platform boundary, where Windows could switch threads.
    void SetStepObserver(std::function<void()> observer) { stepObserver_ = std::move(observer); }

  private:
    struct Plan {
        os::SystemError error = 0;
        unsigned succeedFirst = 0;  // calls that still go through before the failures
        unsigned remaining = 0;
        bool always = false;
    };
    std::map<std::string, Plan, std::less<>> plans_;
    std::function<void()> stepObserver_;
};

}  // namespace kelvra::sim
