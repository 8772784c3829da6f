/*
 * Keeps one failure plan per step name and lets Take count it down as calls arrive.
 */
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

void FaultInjector::FailNext(std::string_view step, os::SystemError error, unsigned count) {
    if (count == 0) {
        Clear(step);
        return;
    }
    plans_[std::string(step)] = Plan{error, 0, count, false};
}

void FaultInjector::FailAt(std::string_view step, os::SystemError error, unsigned nth) {
    if (nth == 0) {
        Clear(step);
        return;
    }
    // For nth 3 the plan is succeedFirst 2 and remaining 1: two calls pass, the third fails and
    // the plan is erased.
    plans_[std::string(step)] = Plan{error, nth - 1, 1, false};
}

void FaultInjector::FailAlways(std::string_view step, os::SystemError error) {
    plans_[std::string(step)] = Plan{error, 0, 0, true};
}

void FaultInjector::Clear(std::string_view step) {
    auto it = plans_.find(step);
    if (it != plans_.end())
        plans_.erase(it);
}

std::optional<os::SystemError> FaultInjector::Take(std::string_view step) {
    if (stepObserver_)
        stepObserver_();
    auto it = plans_.find(step);
    if (it == plans_.end())
        return std::nullopt;
    if (it->second.succeedFirst > 0) {
        --it->second.succeedFirst;
        return std::nullopt;
    }
    const os::SystemError error = it->second.error;
    // The always test must come first: such a plan has remaining 0, and decrementing that would
    // wrap. The error was copied earlier because erasing destroys the plan.
    if (!it->second.always && --it->second.remaining == 0)
        plans_.erase(it);
    return error;
}

}  // namespace kelvra::sim
