#include "os/sim/process_delivery.h"

namespace kelvra::sim {

bool ProcessDelivery::RunInProcess(std::uint32_t processId, std::string name,
                                   std::function<void()> work) {
    // A thread started for a process is ended with it, even before it first ran; one started
    // after the end would run, so none is.
    if (!isRunning_(processId))
        return false;
    scheduler_.Spawn(std::move(name), processId, std::move(work));
    return true;
}

void ProcessDelivery::RunInSystem(std::string name, std::function<void()> work) {
    scheduler_.Spawn(std::move(name), kSystemProcessId, std::move(work));
}

}  // namespace kelvra::sim
