#include "os/sim/boundary/sim_sync.h"

#include <exception>

namespace kelvra::sim {

std::optional<std::uint64_t> DeadlineAfter(VirtualScheduler& scheduler, std::uint32_t timeoutMs) {
    if (timeoutMs == os::kInfinite)
        return std::nullopt;
    // In real time the clock stands between its milliseconds: counted from the one begun, a
    // wait would end up to a millisecond early. As on Windows, it lasts at least its time.
    return (scheduler.NowUs() + 999) / 1000 + timeoutMs;
}

SimEvent::SimEvent(VirtualScheduler& scheduler, bool manualReset, bool initiallySignaled)
    : scheduler_(scheduler), manualReset_(manualReset), signaled_(initiallySignaled) {}

void SimEvent::Consume() {
    tsan::Acquire(this);
    if (!manualReset_)
        signaled_ = false;
}

void SimEvent::PassSignalOn() {
    if (signaled_ && !manualReset_)
        scheduler_.Notify(signal_, VirtualScheduler::Wakes::kOne);
}

os::WaitResult SimEvent::Wait(std::uint32_t timeoutMs) {
    scheduler_.PreemptionPoint();
    const auto deadline = DeadlineAfter(scheduler_, timeoutMs);
    const std::function<bool()> isSignaled = [this] { return signaled_; };
    // Also when the thread is ended while it waits.
    struct PassOn {
        SimEvent& event;
        ~PassOn() { event.PassSignalOn(); }
    } passOn{*this};
    WaitChannel* const channels[] = {&signal_};
    // A thread that ran before the woken one may have taken an auto-reset signal first: wait
    // again, first in line.
    auto place = VirtualScheduler::WaitPlace::kLast;
    for (;;) {
        if (!scheduler_.BlockOn(channels, isSignaled, deadline, place))
            return os::WaitResult::kTimeout;
        if (signaled_) {
            Consume();
            return os::WaitResult::kSignaled;
        }
        place = VirtualScheduler::WaitPlace::kFirst;
    }
}

void SimCriticalSection::Enter() {
    scheduler_.PreemptionPoint();
    const std::uint32_t self = scheduler_.CurrentThreadId();
    if (owner_ != self) {
        const std::function<bool()> isFree = [this] { return owner_ == 0; };
        // A thread that ran before the woken one may have taken the section: wait again, first
        // in line. A waiter ended while it waits passes its wake-up on.
        struct PassOn {
            SimCriticalSection& section;
            const int exceptions = std::uncaught_exceptions();
            ~PassOn() {
                if (std::uncaught_exceptions() > exceptions && section.owner_ == 0)
                    section.scheduler_.Notify(section.free_, VirtualScheduler::Wakes::kOne);
            }
        };
        WaitChannel* const channels[] = {&free_};
        auto place = VirtualScheduler::WaitPlace::kLast;
        while (owner_ != 0) {
            const PassOn passOn{*this};
            scheduler_.BlockOn(channels, isFree, std::nullopt, place);
            place = VirtualScheduler::WaitPlace::kFirst;
        }
        owner_ = self;
        tsan::Acquire(this);
    }
    ++depth_;
}

void SimCriticalSection::Leave() {
    if (owner_ != scheduler_.CurrentThreadId() || depth_ == 0)
        return;
    if (--depth_ == 0) {
        tsan::Release(this);
        owner_ = 0;
        // As Windows' critical section, the release wakes one waiter.
        scheduler_.Notify(free_, VirtualScheduler::Wakes::kOne);
        scheduler_.PreemptionPoint();
    }
}

void SimClock::Sleep(std::uint32_t milliseconds) {
    scheduler_.PreemptionPoint();
    if (milliseconds == 0) {
        scheduler_.Yield();
        return;
    }
    // With no condition given, only the deadline can end this wait, and kInfinite gives none.
    scheduler_.BlockUntil(nullptr, DeadlineAfter(scheduler_, milliseconds));
}

std::unique_ptr<os::IEvent> SimSync::CreateEvent(bool manualReset, bool initiallySignaled) {
    return std::make_unique<SimEvent>(scheduler_, manualReset, initiallySignaled);
}

std::unique_ptr<os::ICriticalSection> SimSync::CreateCriticalSection() {
    return std::make_unique<SimCriticalSection>(scheduler_);
}

namespace {

struct ThreadEnd {
    bool ended = false;
    std::uint32_t exitCode = 0;
};

class SimThreadHandle final : public os::IThread {
  public:
    SimThreadHandle(VirtualScheduler& scheduler, std::uint32_t id, std::shared_ptr<ThreadEnd> end)
        : scheduler_(scheduler), id_(id), end_(std::move(end)) {}
    std::uint32_t Id() const override { return id_; }
    os::WaitResult Wait(std::uint32_t timeoutMs) override {
        const std::function<bool()> ended = [end = end_] { return end->ended; };
        WaitChannel* const channels[] = {&scheduler_.threadEnds()};
        if (!scheduler_.BlockOn(channels, ended, DeadlineAfter(scheduler_, timeoutMs)))
            return os::WaitResult::kTimeout;
        tsan::Acquire(end_.get());
        return os::WaitResult::kSignaled;
    }

  private:
    VirtualScheduler& scheduler_;
    const std::uint32_t id_;
    // Shared with the thread's body, so the handle may be dropped before the thread ends and may
    // also outlast it.
    std::shared_ptr<ThreadEnd> end_;
};

}  // namespace

os::Result<std::unique_ptr<os::IThread>> SimSync::StartThread(std::function<std::uint32_t()> body) {
    if (auto error = faults_.Take("CreateThread"))
        return {nullptr, *error};
    auto end = std::make_shared<ThreadEnd>();
    const std::uint32_t id = scheduler_.Spawn("worker", processId_, [end, body = std::move(body)] {
        // The end is marked also when the thread is ended with its process; what the thread did
        // happens before a wait on its handle returns.
        struct MarkEnd {
            ThreadEnd& end;
            ~MarkEnd() {
                tsan::Release(&end);
                end.ended = true;
            }
        } mark{*end};
        std::uint32_t exitCode = 0;
        {
            const tsan::UserCode user;
            exitCode = body();
        }
        end->exitCode = exitCode;
    });
    return {std::make_unique<SimThreadHandle>(scheduler_, id, end), os::error::kSuccess};
}

os::Result<std::unique_ptr<os::INamedMutex>> SimSync::OpenNamedMutex(std::wstring_view name) {
    if (auto error = faults_.Take("CreateMutexW"))
        return {nullptr, *error};
    const os::MutexResult opened = mutexes_.OpenOrCreate(sessionId_, name);
    return {std::make_unique<SimNamedMutex>(mutexes_, opened.handle)};
}

}  // namespace kelvra::sim
