#pragma once
// The virtual panel's scheduler. Simulation threads are fibers that run one at a time on the host
// thread that built the machine (fiber_context.h): a thread hands over when it blocks, the next
// is chosen in a fixed order, and a hand-over is a switch of stacks on that host thread, so a run
// is the same every time and costs the kernel nothing. With a schedule seed, the order is
// explored instead: every thread has a priority drawn from the seed, the highest-priority runnable
// thread runs, every call through the platform boundary offers a switch, and a few change points
// drawn from the seed lower the running thread's priority (probabilistic concurrency testing), so
// that rare orders come up with a known probability; the same seed gives the same run. Time is
// virtual: when no thread can run, the clock jumps to the earliest deadline, so hours of timing
// pass in microseconds. In real-time mode the clock follows the wall clock instead, and the host
// thread sleeps until the earliest deadline.
//
// Only the host thread calls into the scheduler, with two exceptions: the clock may be read from
// any thread, and host-side blocking work (RunOutside) runs on a helper thread of the scheduler's
// own while the simulation goes on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/sim/machine/fiber_stacks.h"

namespace kelvra::sim {

// Thrown in a thread of an ended process when it resumes, so that its stack unwinds.
struct ThreadTerminated {};

class VirtualScheduler;
class FiberContext;
// A simulation thread's record, the scheduler's own.
struct SchedulerThread;

// Where threads wait for one object of the machine to change (an event, a lock, a message queue,
// the end of a thread): the object names its channel in each wait and notifies it when it changes
// in a way that can end a wait there, so a hand-over looks only at the waits that can have ended,
// never at every waiting thread.
class WaitChannel {
  public:
    WaitChannel() = default;
    // Threads still waiting here wait on for their other channels, their deadline or their end.
    ~WaitChannel();
    WaitChannel(const WaitChannel&) = delete;
    WaitChannel& operator=(const WaitChannel&) = delete;

  private:
    friend class VirtualScheduler;
    friend struct SchedulerThread;
    // The order waiters are woken in: with a schedule seed the higher priority first; then by
    // their place (a thread that waits again after losing the race keeps its turn).
    using Key = std::pair<std::uint64_t, std::int64_t>;
    VirtualScheduler* scheduler_ = nullptr;
    std::map<Key, SchedulerThread*> waiters_;
    std::int64_t front_ = 0;
    std::int64_t back_ = 0;
};

class VirtualScheduler {
  public:
    using Thread = SchedulerThread;

    // How many of a channel's waiters a change wakes: one (a lock's release, an auto-reset
    // event's signal, which only one waiter can take) or every one.
    enum class Wakes { kOne, kAll };
    // Where a wait joins its channels: behind the other waiters, or before them (a thread that
    // was woken, lost the object to another and waits again).
    enum class WaitPlace { kLast, kFirst };

    // A simulation thread as `show threads` lists it; a wake-up is a return from a blocking call
    // that had to hand over (a wait that is satisfied at once does not count).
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
    // seed, the calling thread hands over when a runnable thread has a higher priority; the
    // clock never moves. Without one, nothing happens.
    void PreemptionPoint();

    // Makes the calling host thread a simulation thread, the one that runs; every simulation
    // thread runs on it from now on. The thread that builds the virtual machine (a test, the
    // runner) does this, and leaves again with ReleaseCurrentThread once every other thread has
    // ended.
    void AdoptCurrentThread(std::string name);
    void ReleaseCurrentThread();

    // Starts a simulation thread; it runs once its turn comes (and has a stack from then on).
    // Returns its thread id.
    std::uint32_t Spawn(std::string name, std::uint32_t processId, std::function<void()> body);

    // Blocks the calling simulation thread until `ready()` holds (true) or the virtual time has
    // reached `deadlineMs` (false). `ready` is evaluated while no other thread runs: after each
    // notification of one of `channels`, or, with no channel, at every hand-over (for the rare
    // waits of the runner and the tests, whose conditions no object notifies).
    bool BlockOn(std::span<WaitChannel* const> channels, const std::function<bool()>& ready,
                 std::optional<std::uint64_t> deadlineMs, WaitPlace place = WaitPlace::kLast);
    bool BlockUntil(const std::function<bool()>& ready, std::optional<std::uint64_t> deadlineMs) {
        return BlockOn({}, ready, deadlineMs);
    }
    // The object of `channel` has changed: the waits there (one or all) are looked at again at
    // the next hand-over.
    void Notify(WaitChannel& channel, Wakes wakes);
    // Notified whenever a simulation thread ends (for waits on a thread's end).
    WaitChannel& threadEnds() { return threadEnds_; }
    // Lets every other runnable thread run once.
    void Yield();
    // Returns when no other thread can run at the current time; the clock does not move.
    void WaitIdle();

    // Runs host-side blocking work (reading standard input) on the scheduler's helper thread,
    // while the calling simulation thread waits and the others go on; in virtual time the clock
    // does not move until it returns. What `work` throws is thrown here.
    template <typename F>
    auto RunOutside(F&& work) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            RunOutsideErased([&work] { work(); });
        } else {
            std::optional<Result> result;
            RunOutsideErased([&work, &result] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    std::uint64_t NowMs();
    // The same clock in microseconds: the virtual milliseconds, or the wall clock in real time.
    std::uint64_t NowUs();
    std::uint32_t TickCount();
    void SetTickCount(std::uint32_t tick);

    std::uint32_t CurrentThreadId() const;
    bool IsFinished(std::uint32_t threadId) const;
    // Ends every thread of the process: a blocked one resumes by throwing ThreadTerminated.
    void TerminateProcessThreads(std::uint32_t processId);
    std::size_t LiveThreadCount(std::uint32_t processId) const;
    // The threads in the order of their start: every living one, and those that finished since
    // the last thread started (a start drops the records of the finished ones).
    std::vector<ThreadSummary> Threads() const;
    // Every wake-up of the process's threads since the machine started, those of the threads
    // that have ended included.
    std::uint64_t WakeUpsOfProcess(std::uint32_t processId) const;

  private:
    friend struct SchedulerThread;
    friend class WaitChannel;
    enum class Wake { kNone, kReady, kTimeout };
    struct OutsideWork;

    // The next thread to run: the first ready in line (with a seed the one of highest priority),
    // else a waiter for idleness; the clock moves to the earliest deadline meanwhile, and in real
    // time or while work is outside the host thread sleeps until a deadline or the work's
    // return. None when every thread has ended.
    Thread* PickNext();
    // `self` has joined the ready line or a wait: runs the next thread and returns once `self`
    // runs again.
    void HandOver(Thread* self);
    // Runs `next` in place of `self`, which runs again once a hand-over picks it.
    void SwitchTo(Thread* self, Thread* next);
    static void RunThread(void* thread);
    [[noreturn]] void EndRunningThread(Thread* self);
    void DropEndedContext();
    // Wakes the waits that have ended, in the order their threads blocked; a timed-out wait
    // counts as woken.
    void PromoteBlocked();
    void RegisterWait(Thread* self, std::span<WaitChannel* const> channels,
                      const std::function<bool()>* ready, std::optional<std::uint64_t> deadline,
                      WaitPlace place);
    void UnregisterWait(Thread* thread);
    void MarkForCheck(Thread* thread);
    void DetachChannel(WaitChannel& channel);
    void EndThread(Thread* thread);
    Thread* Find(std::uint32_t threadId) const;
    [[noreturn]] void AbortDeadlocked() const;
    void RunOutsideErased(const std::function<void()>& work);
    void TakeOutsideReturns();
    void SleepOnHost();
    void RunHelper();
    void RefreshRealtime();
    void ReapFinished();
    Thread* Self() const;
    // The calling thread's process has ended: the thread unwinds from where it waits.
    [[noreturn]] static void ThrowTerminated(Thread* self);
    Thread* TakeNextReady();
    std::uint64_t DrawPriority();

    const bool realtime_;
    const std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
    FiberStacks stacks_;
    // By id, which is also the order of their start.
    std::map<std::uint32_t, std::unique_ptr<Thread>> threads_;
    // Finished threads whose record is to be dropped.
    std::vector<std::uint32_t> finished_;
    // A thread that has just ended: its context goes once the next thread runs.
    Thread* ended_ = nullptr;
    std::map<std::uint32_t, std::size_t> liveThreads_;
    std::map<std::uint32_t, std::uint64_t> processWakeUps_;
    Thread* current_ = nullptr;
    std::deque<Thread*> ready_;
    // The blocked threads, each in the lists its wait needs: its channels, the deadlines, the
    // waits without a channel (looked at on every hand-over) and the waits for idleness.
    std::size_t blockedCount_ = 0;
    std::uint64_t nextBlockOrder_ = 0;
    std::multimap<std::uint64_t, Thread*> deadlines_;
    std::map<std::uint64_t, Thread*> unchanneled_;
    std::deque<Thread*> idleWaiters_;
    // The waits to look at again at the next hand-over.
    std::vector<Thread*> toCheck_;
    std::vector<Thread*> checking_;
    WaitChannel threadEnds_;
    // Read from any thread.
    std::atomic<std::uint64_t> nowMs_ = 0;
    std::uint32_t tickBase_ = 0;
    std::uint32_t nextThreadId_ = 0x1000;

    // Work outside: the requests the helper thread takes, and those it has done.
    int outside_ = 0;
    std::mutex outsideMutex_;
    std::condition_variable helperWakes_;
    std::condition_variable hostWakes_;
    std::deque<OutsideWork*> outsideQueue_;
    std::vector<OutsideWork*> outsideDone_;
    bool helperStops_ = false;
    std::thread helper_;

    // Seeded exploration: the random source, the points where the running thread's priority
    // drops (counted in preemption points), and how many points have passed.
    std::optional<std::uint64_t> seed_;
    std::mt19937_64 random_;
    std::vector<std::uint64_t> changePoints_;
    std::uint64_t preemptionPoints_ = 0;
};

}  // namespace kelvra::sim
