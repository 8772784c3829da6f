#include "os/sim/machine/virtual_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>

#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

struct SchedulerThread {
    std::uint32_t id = 0;
    std::uint32_t processId = 0;
    std::string name;
    std::thread host;
    // The wait it is blocked in: its condition, deadline and channels, and when it blocked
    // (waits that end at one hand-over are woken in that order).
    bool blocked = false;
    const std::function<bool()>* ready = nullptr;
    std::optional<std::uint64_t> deadline;
    std::uint64_t blockOrder = 0;
    struct Joined {
        WaitChannel* channel;
        std::map<WaitChannel::Key, SchedulerThread*>::iterator at;
    };
    std::vector<Joined> channels;
    std::multimap<std::uint64_t, SchedulerThread*>::iterator deadlineAt;
    std::map<std::uint64_t, SchedulerThread*>::iterator unchanneledAt;
    bool unchanneled = false;
    // Notified (or timed out) since it blocked: looked at again at the next hand-over.
    bool toCheck = false;
    bool waitingForIdle = false;
    VirtualScheduler::Wake wake = VirtualScheduler::Wake::kNone;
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

WaitChannel::~WaitChannel() {
    if (scheduler_ != nullptr)
        scheduler_->DetachChannel(*this);
}

void VirtualScheduler::DetachChannel(WaitChannel& channel) {
    std::lock_guard lock(mutex_);
    for (auto& [key, thread] : channel.waiters_) {
        std::erase_if(thread->channels, [&channel](const Thread::Joined& joined) {
            return joined.channel == &channel;
        });
    }
    channel.waiters_.clear();
}

void VirtualScheduler::SetScheduleSeed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    seed_ = seed;
    random_.seed(seed);
    changePoints_.clear();
    for (const std::uint64_t horizon : kChangeHorizons)
        changePoints_.push_back(std::uniform_int_distribution<std::uint64_t>(1, horizon)(random_));
    for (auto& [id, thread] : threads_)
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
        for (auto& [id, thread] : threads_) {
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

VirtualScheduler::Thread* VirtualScheduler::FindLocked(std::uint32_t threadId) const {
    auto it = threads_.find(threadId);
    return it == threads_.end() ? nullptr : it->second.get();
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
    ++liveThreads_[thread->processId];
    threads_.emplace(thread->id, std::move(thread));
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
    EndThreadLocked(self);
    // The machine has waited for every thread to end, as a wait for the end of each process does:
    // what they did happens before the adopted thread leaves (and destroys what they used).
    tsan::Acquire(this);
    GiveUpBatonLocked(self);
    tScheduler = nullptr;
    tThread = nullptr;
}

void VirtualScheduler::EndThreadLocked(Thread* thread) {
    thread->finished = true;
    if (--liveThreads_[thread->processId] == 0)
        liveThreads_.erase(thread->processId);
    processWakeUps_[thread->processId] += thread->wakeUps;
    if (!thread->adopted)
        finished_.push_back(thread->id);
    for (auto& [key, waiter] : threadEnds_.waiters_)
        MarkForCheckLocked(waiter);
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
    ++liveThreads_[processId];
    threads_.emplace(thread->id, std::move(owned));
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
        EndThreadLocked(thread);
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
    // the records of its living threads.
    for (const std::uint32_t id : finished_) {
        auto it = threads_.find(id);
        if (it == threads_.end())
            continue;
        if (it->second->host.joinable())
            toJoin.push_back(std::move(it->second->host));
        threads_.erase(it);
    }
    finished_.clear();
}

bool VirtualScheduler::IsFinished(std::uint32_t threadId) {
    std::lock_guard lock(mutex_);
    return IsFinishedUnlocked(threadId);
}

bool VirtualScheduler::IsFinishedUnlocked(std::uint32_t threadId) const {
    const Thread* thread = FindLocked(threadId);
    return thread == nullptr || thread->finished;
}

std::size_t VirtualScheduler::LiveThreadCount(std::uint32_t processId) {
    std::lock_guard lock(mutex_);
    return LiveThreadCountUnlocked(processId);
}

std::size_t VirtualScheduler::LiveThreadCountUnlocked(std::uint32_t processId) const {
    auto it = liveThreads_.find(processId);
    return it == liveThreads_.end() ? 0 : it->second;
}

void VirtualScheduler::TerminateProcessThreads(std::uint32_t processId) {
    std::lock_guard lock(mutex_);
    // Newest first: a thread unwinds the objects on its stack, and the threads a process starts
    // use what its older threads hold (the main thread's state above all), so the older ones
    // unwind after them.
    for (auto newest = threads_.rbegin(); newest != threads_.rend(); ++newest) {
        Thread* thread = newest->second.get();
        if (thread->processId != processId || thread->finished || thread->terminated)
            continue;
        thread->terminated = true;
        if (thread->blocked) {
            UnregisterWaitLocked(thread);
            thread->wake = Wake::kTimeout;
            ready_.push_back(thread);
        } else if (thread->waitingForIdle) {
            std::erase(idleWaiters_, thread);
            thread->wake = Wake::kTimeout;
            ready_.push_back(thread);
        }
    }
}

bool VirtualScheduler::BlockOn(std::span<WaitChannel* const> channels,
                               const std::function<bool()>& ready,
                               std::optional<std::uint64_t> deadlineMs, WaitPlace place) {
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
    RegisterWaitLocked(self, channels, ready ? &ready : nullptr, deadlineMs, place);
    self->wake = Wake::kNone;
    HandOverLocked(lock, self, Rejoin::kBlocked);
    ++self->wakeUps;
    if (self->terminated && !unwinding)
        ThrowTerminated(self);
    return self->wake == Wake::kReady;
}

void VirtualScheduler::RegisterWaitLocked(Thread* self, std::span<WaitChannel* const> channels,
                                          const std::function<bool()>* ready,
                                          std::optional<std::uint64_t> deadline, WaitPlace place) {
    self->blocked = true;
    self->ready = ready;
    self->deadline = deadline;
    self->blockOrder = nextBlockOrder_++;
    ++blockedCount_;
    const std::uint64_t rank = std::numeric_limits<std::uint64_t>::max() - self->priority;
    for (WaitChannel* channel : channels) {
        channel->scheduler_ = this;
        const std::int64_t at = place == WaitPlace::kFirst ? --channel->front_ : ++channel->back_;
        self->channels.push_back(
            {channel, channel->waiters_.emplace(WaitChannel::Key{rank, at}, self).first});
    }
    if (deadline)
        self->deadlineAt = deadlines_.emplace(*deadline, self);
    // A condition no channel announces is looked at on every hand-over.
    self->unchanneled = ready != nullptr && channels.empty();
    if (self->unchanneled)
        self->unchanneledAt = unchanneled_.emplace(self->blockOrder, self).first;
}

void VirtualScheduler::UnregisterWaitLocked(Thread* thread) {
    for (const Thread::Joined& joined : thread->channels)
        joined.channel->waiters_.erase(joined.at);
    thread->channels.clear();
    if (thread->deadline)
        deadlines_.erase(thread->deadlineAt);
    if (thread->unchanneled)
        unchanneled_.erase(thread->unchanneledAt);
    thread->unchanneled = false;
    if (thread->toCheck) {
        std::erase(toCheck_, thread);
        thread->toCheck = false;
    }
    thread->ready = nullptr;
    thread->deadline.reset();
    thread->blocked = false;
    --blockedCount_;
}

void VirtualScheduler::MarkForCheckLocked(Thread* thread) {
    if (thread->toCheck)
        return;
    thread->toCheck = true;
    toCheck_.push_back(thread);
}

void VirtualScheduler::Notify(WaitChannel& channel, Wakes wakes) {
    std::lock_guard lock(mutex_);
    for (auto& [key, thread] : channel.waiters_) {
        if (thread->toCheck)
            continue;
        MarkForCheckLocked(thread);
        if (wakes == Wakes::kOne)
            break;
    }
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
    idleWaiters_.push_back(self);
    HandOverLocked(lock, self, Rejoin::kBlocked);
    self->waitingForIdle = false;
}

void VirtualScheduler::PromoteBlockedLocked() {
    // Only the waits that can have ended are looked at: those notified, those whose deadline
    // has passed, and those without a channel.
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= nowMs_; ++it)
        MarkForCheckLocked(it->second);
    for (auto& [order, thread] : unchanneled_)
        MarkForCheckLocked(thread);
    if (toCheck_.empty())
        return;
    checking_.swap(toCheck_);
    std::sort(checking_.begin(), checking_.end(),
              [](const Thread* a, const Thread* b) { return a->blockOrder < b->blockOrder; });
    for (Thread* thread : checking_) {
        thread->toCheck = false;
        Wake wake = Wake::kNone;
        if (thread->ready && (*thread->ready)()) {
            wake = Wake::kReady;
        } else if (thread->deadline && *thread->deadline <= nowMs_) {
            wake = Wake::kTimeout;
        }
        if (wake == Wake::kNone)
            continue;
        UnregisterWaitLocked(thread);
        thread->wake = wake;
        ready_.push_back(thread);
    }
    checking_.clear();
}

void VirtualScheduler::DispatchLocked() {
    while (current_ == nullptr) {
        RefreshRealtimeLocked();
        PromoteBlockedLocked();
        if (!ready_.empty()) {
            HandBatonLocked(TakeNextReadyLocked());
            return;
        }
        if (!idleWaiters_.empty()) {
            Thread* next = idleWaiters_.front();
            idleWaiters_.pop_front();
            next->wake = Wake::kReady;
            HandBatonLocked(next);
            return;
        }
        // A thread outside may still change the picture; in real time the earliest waiter
        // wakes on the wall clock and dispatches again.
        if (realtime_)
            WakeEarliestTimedWaiterLocked();
        if (outside_ > 0 || realtime_)
            return;
        if (deadlines_.empty()) {
            if (blockedCount_ == 0)
                return;  // every thread has ended
            AbortDeadlockedLocked();
        }
        nowMs_ = deadlines_.begin()->first;
    }
}

void VirtualScheduler::AbortDeadlockedLocked() const {
    std::fputs("kelvra-sim: simulation deadlock: every thread waits without a time limit\n",
               stderr);
    for (const auto& [id, thread] : threads_) {
        if (thread->blocked) {
            std::fprintf(stderr, "  thread 0x%x (%s) of process %u\n", thread->id,
                         thread->name.c_str(), thread->processId);
        }
    }
    std::abort();
}

void VirtualScheduler::HandOverLocked(std::unique_lock<std::mutex>& lock, Thread* self,
                                      Rejoin rejoin) {
    // A blocked thread has joined its wait's lists already.
    if (rejoin == Rejoin::kReady)
        ready_.push_back(self);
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
    if (!deadlines_.empty())
        deadlines_.begin()->second->baton.notify_one();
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
    for (const auto& [id, thread] : threads_) {
        summaries.push_back(
            {thread->id, thread->processId, thread->name, thread->wakeUps, thread->finished});
    }
    return summaries;
}

std::uint64_t VirtualScheduler::WakeUpsOfProcess(std::uint32_t processId) {
    std::lock_guard lock(mutex_);
    std::uint64_t wakeUps = 0;
    if (auto it = processWakeUps_.find(processId); it != processWakeUps_.end())
        wakeUps = it->second;
    for (const auto& [id, thread] : threads_) {
        if (thread->processId == processId && !thread->finished)
            wakeUps += thread->wakeUps;
    }
    return wakeUps;
}

std::uint32_t VirtualScheduler::TickCount() {
    return tickBase_ + static_cast<std::uint32_t>(NowMs());
}

void VirtualScheduler::SetTickCount(std::uint32_t tick) {
    tickBase_ = tick - static_cast<std::uint32_t>(NowMs());
}

}  // namespace kelvra::sim
