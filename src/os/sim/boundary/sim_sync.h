#pragma once
// Events, critical sections, worker threads and the clock of the virtual machine; every wait
// blocks in virtual time.
#include <cstdint>
#include <memory>

#include "os/clock.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/tsan_edges.h"
#include "os/sim/machine/virtual_mutex_namespace.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/sync.h"

namespace kelvra::sim {

class SimEvent final : public os::IEvent {
  public:
    SimEvent(VirtualScheduler& scheduler, bool manualReset, bool initiallySignaled);
    // Windows may run a thread the signal wakes before the caller goes on. Only one waiter can
    // take an auto-reset event's signal, so only one is woken.
    void Set() override {
        tsan::Release(this);
        signaled_ = true;
        scheduler_.Notify(
            signal_, manualReset_ ? VirtualScheduler::Wakes::kAll : VirtualScheduler::Wakes::kOne);
        scheduler_.PreemptionPoint();
    }
    void Reset() override { signaled_ = false; }
    os::WaitResult Wait(std::uint32_t timeoutMs) override;

    bool signaled() const { return signaled_; }
    // Takes the signal as a successful wait does (an auto-reset event is unsignalled again); what
    // the setters did happens before the waiter goes on.
    void Consume();
    // Where its waiters wait.
    WaitChannel& signal() { return signal_; }
    // A wait has ended without taking a signal it was woken for (it timed out, took another
    // event's or its thread was ended): the signal goes to the next waiter.
    void PassSignalOn();

  private:
    VirtualScheduler& scheduler_;
    const bool manualReset_;
    bool signaled_;
    WaitChannel signal_;
};

class SimCriticalSection final : public os::ICriticalSection {
  public:
    explicit SimCriticalSection(VirtualScheduler& scheduler) : scheduler_(scheduler) {}
    void Enter() override;
    void Leave() override;

  private:
    VirtualScheduler& scheduler_;
    std::uint32_t owner_ = 0;
    unsigned depth_ = 0;
    WaitChannel free_;
};

class SimClock final : public os::IClock {
  public:
    explicit SimClock(VirtualScheduler& scheduler) : scheduler_(scheduler) {}
    std::uint32_t GetTickCount() override { return scheduler_.TickCount(); }
    void Sleep(std::uint32_t milliseconds) override;
    std::uint64_t MicrosecondCount() override { return scheduler_.NowUs(); }

  private:
    VirtualScheduler& scheduler_;
};

// The synchronisation services of one process; its threads belong to that process.
class SimSync final : public os::ISync {
  public:
    SimSync(VirtualScheduler& scheduler, FaultInjector& faults, VirtualMutexNamespace& mutexes,
            std::uint32_t processId, std::uint32_t sessionId)
        : scheduler_(scheduler),
          faults_(faults),
          mutexes_(mutexes),
          processId_(processId),
          sessionId_(sessionId) {}
    std::unique_ptr<os::IEvent> CreateEvent(bool manualReset, bool initiallySignaled) override;
    std::unique_ptr<os::ICriticalSection> CreateCriticalSection() override;
    os::Result<std::unique_ptr<os::IThread>> StartThread(
        std::function<std::uint32_t()> body) override;
    std::uint32_t GetCurrentThreadId() override { return scheduler_.CurrentThreadId(); }
    os::Result<std::unique_ptr<os::INamedMutex>> OpenNamedMutex(std::wstring_view name) override;

  private:
    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    VirtualMutexNamespace& mutexes_;
    const std::uint32_t processId_;
    const std::uint32_t sessionId_;
};

// The deadline of a wait that starts now, none for an infinite one.
std::optional<std::uint64_t> DeadlineAfter(VirtualScheduler& scheduler, std::uint32_t timeoutMs);

}  // namespace kelvra::sim
