#include "os/sim/machine/virtual_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>

#include "os/sim/machine/fiber_context.h"
#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

struct SchedulerThread {
    VirtualScheduler* scheduler = nullptr;
    std::uint32_t id = 0;
    std::uint32_t processId = 0;
    std::string name;
    // What it runs, until it has run; and where it runs, from its first turn until it has ended.
    std::function<void()> body;
    std::unique_ptr<FiberContext> context;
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
    // so a thread that yields in a loop cannot keep its turn.
    bool yielded = false;
    std::uint64_t wakeUps = 0;
};

struct VirtualScheduler::OutsideWork {
    const std::function<void()>* work = nullptr;
    Thread* waiter = nullptr;
    std::exception_ptr error;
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

VirtualScheduler::VirtualScheduler(bool realtime)
    : realtime_(realtime),
      // Started at once, also because the process must not look single-threaded to the C++ run
      // time: the product shares objects between its threads, whose reference counts it then
      // keeps with atomic operations, as on Windows (and as ThreadSanitizer must see them).
      helper_([this] { RunHelper(); }) {}

VirtualScheduler::~VirtualScheduler() {
    {
        const std::lock_guard lock(outsideMutex_);
        helperStops_ = true;
    }
    helperWakes_.notify_one();
    helper_.join();
}

WaitChannel::~WaitChannel() {
    if (scheduler_ != nullptr && !waiters_.empty())
        scheduler_->DetachChannel(*this);
}

void VirtualScheduler::DetachChannel(WaitChannel& channel) {
    for (auto& [key, thread] : channel.waiters_) {
        std::erase_if(thread->channels, [&channel](const Thread::Joined& joined) {
            return joined.channel == &channel;
        });
    }
    channel.waiters_.clear();
}

void VirtualScheduler::SetScheduleSeed(std::uint64_t seed) {
    seed_ = seed;
    random_.seed(seed);
    changePoints_.clear();
    for (const std::uint64_t horizon : kChangeHorizons)
        changePoints_.push_back(std::uniform_int_distribution<std::uint64_t>(1, horizon)(random_));
    for (auto& [id, thread] : threads_)
        thread->priority = DrawPriority();
}

std::uint64_t VirtualScheduler::DrawPriority() {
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
    if (current_ != self)
        return;
    ++preemptionPoints_;
    for (std::size_t i = 0; i < changePoints_.size(); ++i) {
        // The i-th change point puts the running thread below every drawn priority, and below
        // the threads lowered before it.
        if (changePoints_[i] == preemptionPoints_)
            self->priority = kChangePoints - i;
    }
    PromoteBlocked();
    const bool outranked = std::any_of(ready_.begin(), ready_.end(), [self](Thread* thread) {
        return thread->priority > self->priority;
    });
    if (outranked) {
        ready_.push_back(self);
        HandOver(self);
    }
}

VirtualScheduler::Thread* VirtualScheduler::TakeNextReady() {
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

VirtualScheduler::Thread* VirtualScheduler::Self() const {
    return tScheduler == this ? tThread : nullptr;
}

VirtualScheduler::Thread* VirtualScheduler::Find(std::uint32_t threadId) const {
    auto it = threads_.find(threadId);
    return it == threads_.end() ? nullptr : it->second.get();
}

std::uint32_t VirtualScheduler::CurrentThreadId() const {
    Thread* self = Self();
    return self ? self->id : 0;
}

void VirtualScheduler::AdoptCurrentThread(std::string name) {
    auto owned = std::make_unique<Thread>();
    Thread* thread = owned.get();
    thread->scheduler = this;
    thread->id = nextThreadId_;
    nextThreadId_ += 4;
    thread->name = std::move(name);
    thread->adopted = true;
    thread->priority = DrawPriority();
    thread->context = std::make_unique<FiberContext>();
    tScheduler = this;
    tThread = thread;
    ++liveThreads_[thread->processId];
    threads_.emplace(thread->id, std::move(owned));
    if (current_ == nullptr && ready_.empty()) {
        current_ = thread;
    } else {
        ready_.push_back(thread);
        HandOver(thread);
    }
}

void VirtualScheduler::ReleaseCurrentThread() {
    Thread* self = Self();
    if (self == nullptr)
        return;
    EndThread(self);
    // The machine has waited for every thread to end, as a wait for the end of each process does:
    // what they did happens before the adopted thread leaves (and destroys what they used).
    tsan::Acquire(this);
    if (current_ == self)
        current_ = nullptr;
    tScheduler = nullptr;
    tThread = nullptr;
}

void VirtualScheduler::EndThread(Thread* thread) {
    thread->finished = true;
    if (--liveThreads_[thread->processId] == 0)
        liveThreads_.erase(thread->processId);
    processWakeUps_[thread->processId] += thread->wakeUps;
    if (!thread->adopted)
        finished_.push_back(thread->id);
    for (auto& [key, waiter] : threadEnds_.waiters_)
        MarkForCheck(waiter);
}

std::uint32_t VirtualScheduler::Spawn(std::string name, std::uint32_t processId,
                                      std::function<void()> body) {
    ReapFinished();
    auto owned = std::make_unique<Thread>();
    Thread* thread = owned.get();
    thread->scheduler = this;
    thread->id = nextThreadId_;
    nextThreadId_ += 4;
    thread->processId = processId;
    thread->name = std::move(name);
    thread->body = std::move(body);
    thread->priority = DrawPriority();
    ++liveThreads_[processId];
    threads_.emplace(thread->id, std::move(owned));
    ready_.push_back(thread);
    // What the creator did before the start happens before the new thread's first step.
    tsan::Release(thread);
    return thread->id;
}

void VirtualScheduler::RunThread(void* started) {
    auto* thread = static_cast<Thread*>(started);
    VirtualScheduler& scheduler = *thread->scheduler;
    scheduler.DropEndedContext();
    tsan::Acquire(thread);
    if (!thread->terminated) {
        try {
            const tsan::UserCode user;
            thread->body();
        } catch (const ThreadTerminated&) {
        }
    }
    // What the body holds goes while the thread still has its turn, also when its process ended
    // before it ran.
    thread->body = nullptr;
    scheduler.EndRunningThread(thread);
}

void VirtualScheduler::EndRunningThread(Thread* self) {
    EndThread(self);
    tsan::Release(this);
    Thread* next = PickNext();
    if (next == nullptr) {
        std::fputs("kelvra-sim: a simulated thread ended with no thread left to run\n", stderr);
        std::abort();
    }
    current_ = next;
    next->yielded = false;
    if (!next->context)
        next->context =
            std::make_unique<FiberContext>(stacks_, &RunThread, next, next->name.c_str());
    ended_ = self;
    tThread = next;
    FiberContext::SwitchForGood(*self->context, *next->context);
}

void VirtualScheduler::DropEndedContext() {
    if (ended_ != nullptr) {
        ended_->context.reset();
        ended_ = nullptr;
    }
}

void VirtualScheduler::ReapFinished() {
    // A finished thread has switched away for good; its record is dropped (its id stays
    // answered as finished), so that a machine running for days of virtual time keeps only the
    // records of its living threads.
    for (const std::uint32_t id : finished_)
        threads_.erase(id);
    finished_.clear();
}

bool VirtualScheduler::IsFinished(std::uint32_t threadId) const {
    const Thread* thread = Find(threadId);
    return thread == nullptr || thread->finished;
}

std::size_t VirtualScheduler::LiveThreadCount(std::uint32_t processId) const {
    auto it = liveThreads_.find(processId);
    return it == liveThreads_.end() ? 0 : it->second;
}

void VirtualScheduler::TerminateProcessThreads(std::uint32_t processId) {
    // Newest first: a thread unwinds the objects on its stack, and the threads a process starts
    // use what its older threads hold (the main thread's state above all), so the older ones
    // unwind after them.
    for (auto newest = threads_.rbegin(); newest != threads_.rend(); ++newest) {
        Thread* thread = newest->second.get();
        if (thread->processId != processId || thread->finished || thread->terminated)
            continue;
        thread->terminated = true;
        if (thread->blocked) {
            UnregisterWait(thread);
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
    const bool unwinding = std::uncaught_exceptions() > 0;
    if (self->terminated) {
        if (!unwinding)
            ThrowTerminated(self);
        // A wait in a destructor of an ended thread fails at once, but lets the others run
        // first: what it waits for may be another ended thread that must unwind, and a loop
        // around the wait would otherwise never let it.
        self->yielded = true;
        ready_.push_back(self);
        HandOver(self);
        return false;
    }
    RefreshRealtime();
    if (ready && ready())
        return true;
    if (deadlineMs && *deadlineMs <= nowMs_)
        return false;
    RegisterWait(self, channels, ready ? &ready : nullptr, deadlineMs, place);
    self->wake = Wake::kNone;
    HandOver(self);
    ++self->wakeUps;
    if (self->terminated && !unwinding)
        ThrowTerminated(self);
    return self->wake == Wake::kReady;
}

void VirtualScheduler::RegisterWait(Thread* self, std::span<WaitChannel* const> channels,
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

void VirtualScheduler::UnregisterWait(Thread* thread) {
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

void VirtualScheduler::MarkForCheck(Thread* thread) {
    if (thread->toCheck)
        return;
    thread->toCheck = true;
    toCheck_.push_back(thread);
}

void VirtualScheduler::Notify(WaitChannel& channel, Wakes wakes) {
    for (auto& [key, thread] : channel.waiters_) {
        if (thread->toCheck)
            continue;
        MarkForCheck(thread);
        if (wakes == Wakes::kOne)
            break;
    }
}

void VirtualScheduler::Yield() {
    Thread* self = Self();
    if (self == nullptr)
        return;
    self->yielded = true;
    ready_.push_back(self);
    HandOver(self);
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
    self->waitingForIdle = true;
    self->wake = Wake::kNone;
    idleWaiters_.push_back(self);
    HandOver(self);
    self->waitingForIdle = false;
}

void VirtualScheduler::PromoteBlocked() {
    // Only the waits that can have ended are looked at: those notified, those whose deadline
    // has passed, and those without a channel.
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= nowMs_; ++it)
        MarkForCheck(it->second);
    for (auto& [order, thread] : unchanneled_)
        MarkForCheck(thread);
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
        UnregisterWait(thread);
        thread->wake = wake;
        ready_.push_back(thread);
    }
    checking_.clear();
}

VirtualScheduler::Thread* VirtualScheduler::PickNext() {
    for (;;) {
        TakeOutsideReturns();
        RefreshRealtime();
        PromoteBlocked();
        if (!ready_.empty())
            return TakeNextReady();
        if (!idleWaiters_.empty()) {
            Thread* next = idleWaiters_.front();
            idleWaiters_.pop_front();
            next->wake = Wake::kReady;
            return next;
        }
        // Work outside may still change the picture; in real time the clock follows the wall.
        if (outside_ > 0 || (realtime_ && !deadlines_.empty())) {
            SleepOnHost();
            continue;
        }
        if (deadlines_.empty()) {
            if (blockedCount_ == 0)
                return nullptr;  // every thread has ended
            AbortDeadlocked();
        }
        nowMs_ = deadlines_.begin()->first;
    }
}

void VirtualScheduler::AbortDeadlocked() const {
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

void VirtualScheduler::HandOver(Thread* self) {
    if (current_ == self)
        current_ = nullptr;
    Thread* next = PickNext();
    if (next == nullptr) {
        std::fputs("kelvra-sim: a simulated thread waits with no thread left to run\n", stderr);
        std::abort();
    }
    current_ = next;
    next->yielded = false;
    if (next != self)
        SwitchTo(self, next);
}

void VirtualScheduler::SwitchTo(Thread* self, Thread* next) {
    if (!next->context)
        next->context =
            std::make_unique<FiberContext>(stacks_, &RunThread, next, next->name.c_str());
    tThread = next;
    FiberContext::Switch(*self->context, *next->context);
    DropEndedContext();
}

void VirtualScheduler::SleepOnHost() {
    std::unique_lock lock(outsideMutex_);
    const auto returned = [this] { return !outsideDone_.empty(); };
    if (realtime_ && !deadlines_.empty()) {
        const auto wall = wallStart_ + std::chrono::milliseconds(deadlines_.begin()->first);
        hostWakes_.wait_until(lock, wall, returned);
    } else {
        // In virtual time the clock stands until the work outside returns.
        hostWakes_.wait(lock, returned);
    }
}

void VirtualScheduler::RunOutsideErased(const std::function<void()>& work) {
    Thread* self = Self();
    if (self == nullptr) {
        work();
        return;
    }
    OutsideWork request{&work, self, nullptr};
    {
        const std::lock_guard lock(outsideMutex_);
        outsideQueue_.push_back(&request);
    }
    helperWakes_.notify_one();
    ++outside_;
    // Back in line once the helper has done the work (TakeOutsideReturns).
    HandOver(self);
    tsan::Acquire(&request);
    if (request.error)
        std::rethrow_exception(request.error);
}

void VirtualScheduler::RunHelper() {
    std::unique_lock lock(outsideMutex_);
    for (;;) {
        helperWakes_.wait(lock, [this] { return helperStops_ || !outsideQueue_.empty(); });
        if (outsideQueue_.empty())
            return;
        OutsideWork* request = outsideQueue_.front();
        outsideQueue_.pop_front();
        lock.unlock();
        try {
            (*request->work)();
        } catch (...) {
            request->error = std::current_exception();
        }
        // What the work did happens before its caller goes on.
        tsan::Release(request);
        lock.lock();
        outsideDone_.push_back(request);
        hostWakes_.notify_one();
    }
}

void VirtualScheduler::TakeOutsideReturns() {
    if (outside_ == 0)
        return;
    const std::lock_guard lock(outsideMutex_);
    for (OutsideWork* request : outsideDone_) {
        request->waiter->wake = Wake::kReady;
        ready_.push_back(request->waiter);
        --outside_;
    }
    outsideDone_.clear();
}

void VirtualScheduler::RefreshRealtime() {
    if (!realtime_)
        return;
    const auto elapsed =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - wallStart_)
                                       .count());
    std::uint64_t now = nowMs_.load();
    while (now < elapsed && !nowMs_.compare_exchange_weak(now, elapsed)) {
    }
}

std::uint64_t VirtualScheduler::NowMs() {
    RefreshRealtime();
    return nowMs_;
}

std::uint64_t VirtualScheduler::NowUs() {
    RefreshRealtime();
    if (!realtime_)
        return nowMs_ * 1000;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - wallStart_)
                             .count();
    return std::max<std::uint64_t>(nowMs_ * 1000, static_cast<std::uint64_t>(elapsed));
}

std::vector<VirtualScheduler::ThreadSummary> VirtualScheduler::Threads() const {
    std::vector<ThreadSummary> summaries;
    for (const auto& [id, thread] : threads_) {
        summaries.push_back(
            {thread->id, thread->processId, thread->name, thread->wakeUps, thread->finished});
    }
    return summaries;
}

std::uint64_t VirtualScheduler::WakeUpsOfProcess(std::uint32_t processId) const {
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
