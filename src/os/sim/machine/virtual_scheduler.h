#pragma once
// The virtual panel's scheduler. Simulation threads are real threads, but only the one holding
// the baton runs; a thread passes the baton on when it blocks, and the next is chosen in a fixed
// order, so a run is the same every time. With a schedule seed, the order is explored instead:
// every thread has a priority drawn from the seed, the highest-priority runnable thread runs,
// every call through the platform boundary offers a switch, and a few change points drawn from
// the seed lower the running thread's priority (probabilistic concurrency testing), so that rare
// orders come up with a known probability; the same seed gives the same run. Time is virtual: when
// no thread can run, the clock jumps to the earliest deadline, so hours of timing pass in
// microseconds. In real-time mode the clock follows the wall clock instead.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kelvra::sim {

// Thrown in a thread of an ended process when it resumes, so that its stack unwinds.
struct ThreadTerminated {};

class VirtualScheduler {
  public:
    struct Thread;

    // A simulation thread as `show threads` lists it; a wake-up is a return from a blocking call
    // that had to hand the baton on (a wait that is satisfied at once does not count).
    struct ThreadSummary {
        std::uint32_t id = 0;
        std::uint32_t processId = 0;
        std::string name;
        std::uint64_t wakeUps = 0;
        bool finished = false;
    };

    explicit VirtualScheduler(bool realtime = false);
    ~VirtualScheduler();
    VirtualScheduler(const VirtualScheduler&) = delete;
    VirtualScheduler& operator=(const VirtualScheduler&) = delete;

    bool realtime() const { return realtime_; }

    // Explores thread orders from `seed` from now on; call before the first thread is spawned.
    void SetScheduleSeed(std::uint64_t seed);
    std::optional<std::uint64_t> scheduleSeed() const { return seed_; }
    // A point where Windows could switch threads (a call through the platform boundary). With a
    // seed, the calling thread passes the baton on when a runnable thread has a higher
    // priority; the clock never moves. Without one, nothing happens.
    void PreemptionPoint();

    // Makes the calling thread a simulation thread that holds the baton. The thread that builds
    // the virtual machine (a test, the runner) does this, and leaves again with ReleaseCurrent.
    void AdoptCurrentThread(std::string name);
    void ReleaseCurrentThread();

    // Starts a simulation thread; it runs once the baton reaches it. Returns its thread id.
    std::uint32_t Spawn(std::string name, std::uint32_t processId, std::function<void()> body);

    // Blocks the calling simulation thread until `ready()` holds (true) or the virtual time has
    // reached `deadlineMs` (false). `ready` is evaluated while no other thread runs.
    bool BlockUntil(const std::function<bool()>& ready, std::optional<std::uint64_t> deadlineMs);
    // Lets every other runnable thread run once.
    void Yield();
    // Returns when no other thread can run at the current time; the clock does not move.
    void WaitIdle();

    // Runs host-side blocking work (reading standard input) without the baton, so the other
    // threads go on meanwhile; in virtual time the clock does not move until it returns.
    template <typename F>
    decltype(auto) RunOutside(F&& work) {
        LeaveForOutside();
        struct Return {
            VirtualScheduler& scheduler;
            ~Return() { scheduler.ReturnFromOutside(); }
        } back{*this};
        return work();
    }

    std::uint64_t NowMs();
    // The same clock in microseconds: the virtual milliseconds, or the wall clock in real time.
    std::uint64_t NowUs();
    std::uint32_t TickCount();
    void SetTickCount(std::uint32_t tick);

    std::uint32_t CurrentThreadId() const;
    bool IsFinished(std::uint32_t threadId);
    // The same, for use inside a BlockUntil condition (which runs under the scheduler's lock).
    bool IsFinishedUnlocked(std::uint32_t threadId) const;
    // Ends every thread of the process: a blocked one resumes by throwing ThreadTerminated.
    void TerminateProcessThreads(std::uint32_t processId);
    std::size_t LiveThreadCount(std::uint32_t processId);
    // The same, for use inside a BlockUntil condition (which runs under the scheduler's lock).
    std::size_t LiveThreadCountUnlocked(std::uint32_t processId) const;
    // The threads in the order of their start: every living one, and those that finished since
    // the last thread started (a start drops the records of the finished ones).
    std::vector<ThreadSummary> Threads();

  private:
    enum class Wake { kNone, kReady, kTimeout };
    // Where a thread that hands the baton on waits to be chosen again.
    enum class Rejoin { kReady, kBlocked };

    // The baton changes hands only through these two. HandOverLocked queues `self` as `rejoin`
    // says (a blocked thread has set its wake conditions first), lets the next thread run and
    // returns once `self` holds the baton again; GiveUpBatonLocked lets the next thread run when
    // `self` holds the baton and leaves for good or for outside.
    void HandOverLocked(std::unique_lock<std::mutex>& lock, Thread* self, Rejoin rejoin);
    void GiveUpBatonLocked(Thread* self);
    void DispatchLocked();
    void HandBatonLocked(Thread* next);
    void WakeEarliestTimedWaiterLocked();
    void PromoteBlockedLocked();
    void WaitForBatonLocked(std::unique_lock<std::mutex>& lock, Thread* self);
    void RefreshRealtimeLocked();
    void ReapFinishedLocked(std::vector<std::thread>& toJoin);
    void LeaveForOutside();
    void ReturnFromOutside();
    Thread* Self() const;
    // The calling thread's process has ended: the thread unwinds from where it waits.
    [[noreturn]] static void ThrowTerminated(Thread* self);
    // The next ready thread: the first in line, or with a seed the one of highest priority.
    Thread* TakeNextReadyLocked();
    std::uint64_t DrawPriorityLocked();

    const bool realtime_;
    const std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::vector<std::unique_ptr<Thread>> threads_;
    Thread* current_ = nullptr;
    std::deque<Thread*> ready_;
    std::vector<Thread*> blocked_;
    int outside_ = 0;
    std::uint64_t nowMs_ = 0;
    std::uint32_t tickBase_ = 0;
    std::uint32_t nextThreadId_ = 0x1000;

    // Seeded exploration: the random source, the points where the running thread's priority
    // drops (counted in preemption points), and how many points have passed.
    std::optional<std::uint64_t> seed_;
    std::mt19937_64 random_;
    std::vector<std::uint64_t> changePoints_;
    std::uint64_t preemptionPoints_ = 0;
};

}  // namespace kelvra::sim
