#pragma once
// Another EC tool on the machine that takes the mutex "Global\Access_EC" the EC users on Windows
// share and keeps it until it is told to let go, as a tool does that hangs in the middle of its
// transaction. Its thread runs in the machine's system process.
#include <cstdint>

#include "os/sim/machine/virtual_mutex_namespace.h"
#include "os/sim/machine/virtual_scheduler.h"

namespace kelvra::sim {

class VirtualEcLockHolder {
  public:
    VirtualEcLockHolder(VirtualScheduler& scheduler, VirtualMutexNamespace& mutexes)
        : scheduler_(scheduler), mutexes_(mutexes) {}

    // Starts its thread, which waits for the mutex as long as another user owns it and then
    // keeps it; a holder already at work goes on as it is.
    void Hold();
    // Its thread releases the mutex (or stops waiting for it) and ends.
    void LetGo();
    bool holding() const { return holding_; }

  private:
    void Run(std::uint64_t generation);

    VirtualScheduler& scheduler_;
    VirtualMutexNamespace& mutexes_;
    std::uint64_t generation_ = 0;
    bool holding_ = false;
};

}  // namespace kelvra::sim
