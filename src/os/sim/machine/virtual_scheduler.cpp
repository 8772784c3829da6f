#include "os/sim/machine/virtual_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

struct VirtualScheduler::Thread {
    std::uint32_t id = 0;
    std::uint32_t processId = 0;
    std::string name;
    std::thread host;
    const std::function<bool()>* ready = nullptr;
    std::optional<std::uint64_t> deadline;
    bool waitingForIdle = false;
    Wake wake = Wake::kNone;
    bool finished = false;
    bool terminated = false;
    bool adopted = false;
    // Unwinding since its process ended (its accesses are out of ThreadSanitizer's sight).
    bool unwinding = false;
    // Seeded exploration: the higher runs first; equal ones in the order they became ready.
    std::uint64_t priority = 0;
    // Set by Yield until the thread runs again: the others go first, whatever their priority,
    // so a thread that yields in a loop cannot keep the baton.
    bool yielded = false;
    std::uint64_t wakeUps = 0;
    // Signalled when the baton reaches this thread, so a hand-over wakes only the thread that
    // takes it.
    std::condition_variable baton;
};

namespace {
// Seeded exploration: the priority change points of a run, each drawn within its own number of
// preemption points, so that short runs (a few dozen points) and long ones (a panel test makes
// thousands) both meet some.
constexpr std::uint64_t kChangeHorizons[] = {40, 1000, 20000};
constexpr std::size_t kChangePoints = std::size(kChangeHorizons);
// Drawn priorities lie above the ones the change points give.
constexpr std::uint64_t kLowestDrawnPriority = kChangePoints + 1;

// The scheduler and simulation thread the calling host thread belongs to.
thread_local VirtualScheduler* tScheduler = nullptr;
thread_local VirtualScheduler::Thread* tThread = nullptr;
}  // namespace

VirtualScheduler::VirtualScheduler(bool realtime) : realtime_(realtime) {}

void VirtualScheduler::SetScheduleSeed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    seed_ = seed;
    random_.seed(seed);
    changePoints_.clear();
    for (const std::uint64_t horizon : kChangeHorizons)
        changePoints_.push_back(std::uniform_int_distribution<std::uint64_t>(1, horizon)(random_));
    for (auto& thread : threads_)
        thread->priority = DrawPriorityLocked();
}

std::uint64_t VirtualScheduler::DrawPriorityLocked() {
    if (!seed_)
        return 0;
    std::uniform_int_distribution<std::uint64_t> priority(kLowestDrawnPriority, 1ull << 40);
    return priority(random_);
}

void VirtualScheduler::PreemptionPoint() {
    if (!seed_)
        return;
    Thread* self = Self();
    if (self == nullptr || self->terminated || std::uncaught_exceptions() > 0)
        return;
    std::unique_lock lock(mutex_);
    if (current_ != self)
        return;
    ++preemptionPoints_;
    for (std::size_t i = 0; i < changePoints_.size(); ++i) {
        // The i-th change point puts the running thread below every drawn priority, and below
        // the threads lowered before it.
        if (changePoints_[i] == preemptionPoints_)
            self->priority = kChangePoints - i;
    }
    PromoteBlockedLocked();
    const bool outranked = std::any_of(ready_.begin(), ready_.end(), [self](Thread* thread) {
        return thread->priority > self->priority;
    });
    if (outranked)
        HandOverLocked(lock, self, Rejoin::kReady);
}

VirtualScheduler::Thread* VirtualScheduler::TakeNextReadyLocked() {
    auto next = ready_.begin();
    if (seed_) {
        // The first of the highest priority, so equal priorities keep their order; a thread
        // that yielded only when nobody else can run.
        auto ranksAbove = [](const Thread* a, const Thread* b) {
            if (a->yielded != b->yielded)
                return !a->yielded;
            return a->priority > b->priority;
        };
        for (auto it = ready_.begin(); it != ready_.end(); ++it) {
            if (ranksAbove(*it, *next))
                next = it;
        }
    }
    Thread* thread = *next;
    ready_.erase(next);
    return thread;
}

VirtualScheduler::~VirtualScheduler() {
    std::vector<std::thread> toJoin;
    {
        std::lock_guard lock(mutex_);
        for (auto& thread : threads_) {
            if (thread->host.joinable())
                toJoin.push_back(std::move(thread->host));
        }
    }
    for (auto& host : toJoin)
        host.join();
}

VirtualScheduler::Thread* VirtualScheduler::Self() const {
    return tScheduler == this ? tThread : nullptr;
}

std::uint32_t VirtualScheduler::CurrentThreadId() const {
    Thread* self = Self();
    return self ? self->id : 0;
}

void VirtualScheduler::AdoptCurrentThread(std::string name) {
    std::unique_lock lock(mutex_);
    auto thread = std::make_unique<Thread>();
    thread->id = nextThreadId_;
    nextThreadId_ += 4;
    thread->name = std::move(name);
    thread->adopted = true;
    thread->priority = DrawPriorityLocked();
    tScheduler = this;
    tThread = thread.get();
    threads_.push_back(std::move(thread));
    if (current_ == nullptr && ready_.empty()) {
        current_ = tThread;
    } else {
        HandOverLocked(lock, tThread, Rejoin::kReady);
    }
}

void VirtualScheduler::ReleaseCurrentThread() {
    std::unique_lock lock(mutex_);
    Thread* self = Self();
    if (self == nullptr)
        return;
    self->finished = true;
    // The machine has waited for every thread to end, as a wait for the end of each process does:
    // what they did happens before the adopted thread leaves (and destroys what they used).
    tsan::Acquire(this);
    GiveUpBatonLocked(self);
    tScheduler = nullptr;
    tThread = nullptr;
}

std::uint32_t VirtualScheduler::Spawn(std::string name, std::uint32_t processId,
                                      std::function<void()> body) {
    std::vector<std::thread> toJoin;
    std::unique_lock lock(mutex_);
    ReapFinishedLocked(toJoin);
    auto owned = std::make_unique<Thread>();
    Thread* thread = owned.get();
    thread->id = nextThreadId_;
    nextThreadId_ += 4;
    thread->processId = processId;
    thread->name = std::move(name);
    thread->priority = DrawPriorityLocked();
    threads_.push_back(std::move(owned));
    ready_.push_back(thread);
    // What the creator did before the start happens before the new thread's first step.
    tsan::Release(thread);
    thread->host = std::thread([this, thread, body = std::move(body)] {
        tScheduler = this;
        tThread = thread;
        {
            std::unique_lock lock(mutex_);
            WaitForBatonLocked(lock, thread);
        }
        tsan::Acquire(thread);
        if (!thread->terminated) {
            try {
                const tsan::UserCode user;
                body();
            } catch (const ThreadTerminated&) {
            }
        }
        std::unique_lock lock(mutex_);
        thread->finished = true;
        tsan::Release(this);
        GiveUpBatonLocked(thread);
        if (thread->unwinding)
            tsan::ShowAccesses();
    });
    const std::uint32_t id = thread->id;
    lock.unlock();
    for (auto& host : toJoin)
        host.join();
    return id;
}

void VirtualScheduler::ReapFinishedLocked(std::vector<std::thread>& toJoin) {
    // A finished thread has handed the baton on and only returns; its record is dropped (its id
    // stays answered as finished), so that a machine running for days of virtual time keeps only
    // the records of its living threads, and every look-up by id stays short.
    std::erase_if(threads_, [&toJoin](std::unique_ptr<Thread>& thread) {
        if (!thread->finished || thread->adopted || !thread->host.joinable())
            return false;
        toJoin.push_back(std::move(thread->host));
        return true;
    });
}

bool VirtualScheduler::IsFinished(std::uint32_t threadId) {
    std::lock_guard lock(mutex_);
    return IsFinishedUnlocked(threadId);
}

bool VirtualScheduler::IsFinishedUnlocked(std::uint32_t threadId) const {
    for (const auto& thread : threads_) {
        if (thread->id == threadId)
            return thread->finished;
    }
    return true;
}

std::size_t VirtualScheduler::LiveThreadCount(std::uint32_t processId) {
    std::lock_guard lock(mutex_);
    return LiveThreadCountUnlocked(processId);
}

std::size_t VirtualScheduler::LiveThreadCountUnlocked(std::uint32_t processId) const {
    return std::count_if(threads_.begin(), threads_.end(), [&](const auto& thread) {
        return thread->processId == processId && !thread->finished;
    });
}

void VirtualScheduler::TerminateProcessThreads(std::uint32_t processId) {
    std::lock_guard lock(mutex_);
    // Newest first: a thread unwinds the objects on its stack, and the threads a process starts
    // use what its older threads hold (the main thread's state above all), so the older ones
    // unwind after them.
    for (auto newest = threads_.rbegin(); newest != threads_.rend(); ++newest) {
        auto& thread = *newest;
        if (thread->processId != processId || thread->finished || thread->terminated)
            continue;
        thread->terminated = true;
        auto it = std::find(blocked_.begin(), blocked_.end(), thread.get());
        if (it != blocked_.end()) {
            blocked_.erase(it);
            thread->wake = Wake::kTimeout;
            ready_.push_back(thread.get());
        }
    }
}

bool VirtualScheduler::BlockUntil(const std::function<bool()>& ready,
                                  std::optional<std::uint64_t> deadlineMs) {
    Thread* self = Self();
    if (self == nullptr) {
        std::fputs("kelvra-sim: a thread outside the simulation called a blocking operation\n",
                   stderr);
        std::abort();
    }
    std::unique_lock lock(mutex_);
    const bool unwinding = std::uncaught_exceptions() > 0;
    if (self->terminated) {
        if (!unwinding)
            ThrowTerminated(self);
        // A wait in a destructor of an ended thread fails at once, but lets the others run
        // first: what it waits for may be another ended thread that must unwind, and a loop
        // around the wait would otherwise never let it.
        self->yielded = true;
        HandOverLocked(lock, self, Rejoin::kReady);
        return false;
    }
    RefreshRealtimeLocked();
    if (ready && ready())
        return true;
    if (deadlineMs && *deadlineMs <= nowMs_)
        return false;
    self->ready = ready ? &ready : nullptr;
    self->deadline = deadlineMs;
    self->wake = Wake::kNone;
    HandOverLocked(lock, self, Rejoin::kBlocked);
    ++self->wakeUps;
    self->ready = nullptr;
    self->deadline.reset();
    if (self->terminated && !unwinding)
        ThrowTerminated(self);
    return self->wake == Wake::kReady;
}

void VirtualScheduler::Yield() {
    Thread* self = Self();
    if (self == nullptr)
        return;
    std::unique_lock lock(mutex_);
    self->yielded = true;
    HandOverLocked(lock, self, Rejoin::kReady);
    if (self->terminated && std::uncaught_exceptions() == 0)
        ThrowTerminated(self);
}

void VirtualScheduler::ThrowTerminated(Thread* self) {
    // Windows stops the threads of an ended process where they stand; here their stacks unwind,
    // running destructors that never run there, so what the thread reads and writes from now on
    // is no race of the program's.
    if (!self->unwinding) {
        self->unwinding = true;
        tsan::HideAccesses();
    }
    throw ThreadTerminated{};
}

void VirtualScheduler::WaitIdle() {
    Thread* self = Self();
    if (self == nullptr)
        return;
    std::unique_lock lock(mutex_);
    self->waitingForIdle = true;
    self->wake = Wake::kNone;
    HandOverLocked(lock, self, Rejoin::kBlocked);
    self->waitingForIdle = false;
}

void VirtualScheduler::PromoteBlockedLocked() {
    // Threads are woken in the order in which they blocked; a timed-out thread counts as woken.
    for (auto it = blocked_.begin(); it != blocked_.end();) {
        Thread* thread = *it;
        Wake wake = Wake::kNone;
        if (!thread->waitingForIdle) {
            if (thread->ready && (*thread->ready)()) {
                wake = Wake::kReady;
            } else if (thread->deadline && *thread->deadline <= nowMs_) {
                wake = Wake::kTimeout;
            }
        }
        if (wake == Wake::kNone) {
            ++it;
            continue;
        }
        thread->wake = wake;
        ready_.push_back(thread);
        it = blocked_.erase(it);
    }
}

void VirtualScheduler::DispatchLocked() {
    while (current_ == nullptr) {
        RefreshRealtimeLocked();
        PromoteBlockedLocked();
        if (!ready_.empty()) {
            HandBatonLocked(TakeNextReadyLocked());
            return;
        }
        auto idle = std::find_if(blocked_.begin(), blocked_.end(),
                                 [](Thread* thread) { return thread->waitingForIdle; });
        if (idle != blocked_.end()) {
            Thread* next = *idle;
            next->wake = Wake::kReady;
            blocked_.erase(idle);
            HandBatonLocked(next);
            return;
        }
        // A thread outside may still change the picture; in real time the earliest waiter
        // wakes on the wall clock and dispatches again.
        if (realtime_)
            WakeEarliestTimedWaiterLocked();
        if (outside_ > 0 || realtime_)
            return;
        std::optional<std::uint64_t> earliest;
        for (Thread* thread : blocked_) {
            if (thread->deadline && (!earliest || *thread->deadline < *earliest)) {
                earliest = thread->deadline;
            }
        }
        if (!earliest) {
            if (blocked_.empty())
                return;  // every thread has ended
            std::fputs("kelvra-sim: simulation deadlock: every thread waits without a time limit\n",
                       stderr);
            for (Thread* thread : blocked_) {
                std::fprintf(stderr, "  thread 0x%x (%s) of process %u\n", thread->id,
                             thread->name.c_str(), thread->processId);
            }
            std::abort();
        }
        nowMs_ = *earliest;
    }
}

void VirtualScheduler::HandOverLocked(std::unique_lock<std::mutex>& lock, Thread* self,
                                      Rejoin rejoin) {
    if (rejoin == Rejoin::kReady) {
        ready_.push_back(self);
    } else {
        blocked_.push_back(self);
    }
    if (current_ == self)
        current_ = nullptr;
    // A thread coming back from outside may find nobody running (all waited meanwhile).
    if (current_ == nullptr)
        DispatchLocked();
    WaitForBatonLocked(lock, self);
}

void VirtualScheduler::GiveUpBatonLocked(Thread* self) {
    if (current_ != self)
        return;
    current_ = nullptr;
    DispatchLocked();
}

void VirtualScheduler::WaitForBatonLocked(std::unique_lock<std::mutex>& lock, Thread* self) {
    while (current_ != self) {
        if (current_ == nullptr) {
            DispatchLocked();
            if (current_ == self)
                break;
        }
        if (realtime_ && self->deadline && current_ == nullptr) {
            // In real time, while nobody runs, the waiter with the earliest deadline wakes on
            // the wall clock and dispatches. While a thread runs, its hand-over promotes the
            // timed-out waiters, so a passed deadline is no reason to wake (and spin) here.
            const auto wall = wallStart_ + std::chrono::milliseconds(*self->deadline);
            self->baton.wait_until(lock, wall);
        } else {
            self->baton.wait(lock);
        }
    }
}

void VirtualScheduler::HandBatonLocked(Thread* next) {
    next->yielded = false;
    current_ = next;
    next->baton.notify_one();
}

void VirtualScheduler::WakeEarliestTimedWaiterLocked() {
    // The waiter may sleep without a time limit, having gone to sleep while another thread ran;
    // woken, it sees that nobody runs and sleeps until its deadline on the wall clock.
    Thread* earliest = nullptr;
    for (Thread* thread : blocked_) {
        if (thread->deadline && (!earliest || *thread->deadline < *earliest->deadline))
            earliest = thread;
    }
    if (earliest)
        earliest->baton.notify_one();
}

void VirtualScheduler::RefreshRealtimeLocked() {
    if (!realtime_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - wallStart_)
                             .count();
    nowMs_ = std::max<std::uint64_t>(nowMs_, static_cast<std::uint64_t>(elapsed));
}

void VirtualScheduler::LeaveForOutside() {
    Thread* self = Self();
    std::unique_lock lock(mutex_);
    ++outside_;
    GiveUpBatonLocked(self);
}

void VirtualScheduler::ReturnFromOutside() {
    Thread* self = Self();
    std::unique_lock lock(mutex_);
    --outside_;
    HandOverLocked(lock, self, Rejoin::kReady);
}

std::uint64_t VirtualScheduler::NowMs() {
    std::lock_guard lock(mutex_);
    RefreshRealtimeLocked();
    return nowMs_;
}

std::uint64_t VirtualScheduler::NowUs() {
    std::lock_guard lock(mutex_);
    RefreshRealtimeLocked();
    if (!realtime_)
        return nowMs_ * 1000;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - wallStart_)
                             .count();
    return std::max<std::uint64_t>(nowMs_ * 1000, static_cast<std::uint64_t>(elapsed));
}

std::vector<VirtualScheduler::ThreadSummary> VirtualScheduler::Threads() {
    std::lock_guard lock(mutex_);
    std::vector<ThreadSummary> summaries;
    for (const auto& thread : threads_) {
        summaries.push_back(
            {thread->id, thread->processId, thread->name, thread->wakeUps, thread->finished});
    }
    return summaries;
}

std::uint32_t VirtualScheduler::TickCount() {
    return tickBase_ + static_cast<std::uint32_t>(NowMs());
}

void VirtualScheduler::SetTickCount(std::uint32_t tick) {
    tickBase_ = tick - static_cast<std::uint32_t>(NowMs());
}

}  // namespace kelvra::sim
