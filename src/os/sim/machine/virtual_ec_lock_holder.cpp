/*
 * Runs a thread that takes a shared mutex and keeps it until told to stop. Each start gets its own
 * generation number, and Run ends once the current number differs from its own.
 */
#include "os/sim/machine/virtual_ec_lock_holder.h"

#include <functional>

#include "os/sim/machine/process_delivery.h"

namespace kelvra::sim {

namespace {
constexpr wchar_t kSharedLockName[] = L"Global\\Access_EC";
// The holder checks whether it is to let go at least this often while it waits for the mutex.
constexpr std::uint32_t kWaitSliceMs = 1000;
}  // namespace

void VirtualEcLockHolder::Hold() {
    if (holding_)
        return;
    holding_ = true;
    // A thread told to let go still ends if Hold is called again before it notices; holding_ alone
    // would read true again.
    const std::uint64_t generation = ++generation_;
    scheduler_.Spawn("EC lock holder", kSystemProcessId, [this, generation] { Run(generation); });
}

void VirtualEcLockHolder::LetGo() {
    if (!holding_)
        return;
    holding_ = false;
    ++generation_;
}

void VirtualEcLockHolder::Run(std::uint64_t generation) {
    const os::Handle lock = mutexes_.OpenOrCreate(0, kSharedLockName).handle;
    const std::function<bool()> toLetGo = [this, generation] { return generation_ != generation; };
    bool owned = false;
    while (!owned && !toLetGo()) {
        const os::MutexWait wait = mutexes_.Wait(lock, kWaitSliceMs);
        // An abandoned mutex also counts as owned, so it too is released below.
        owned = wait == os::MutexWait::kTaken || wait == os::MutexWait::kAbandoned;
    }
    if (owned) {
        scheduler_.BlockUntil(toLetGo, std::nullopt);
        mutexes_.Release(lock);
    }
    mutexes_.Close(lock);
}

}  // namespace kelvra::sim
