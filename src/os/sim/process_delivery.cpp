#include "os/sim/process_delivery.h"

namespace kelvra::sim {

bool ProcessDelivery::RunInProcess(std::uint32_t processId, std::string name,
                                   std::function<void()> work) {
    // A thread started for a process is ended with it, even before it first ran; one started
    // after the end would run, so none is.
    DropWorkOfEndedThreads();
    if (!isRunning_(processId))
        return false;
    const std::uint64_t key = nextWork_++;
    pending_[key].work = std::move(work);
    pending_[key].threadId = scheduler_.Spawn(std::move(name), processId, [this, key] {
        auto node = pending_.extract(key);
        if (!node.empty())
            node.mapped().work();
    });
    return true;
}

void ProcessDelivery::DropWorkOfEndedThreads() {
    std::erase_if(pending_, [this](const auto& entry) {
        return scheduler_.IsFinished(entry.second.threadId);
    });
}

void ProcessDelivery::RunInSystem(std::string name, std::function<void()> work) {
    scheduler_.Spawn(std::move(name), kSystemProcessId, std::move(work));
}

}  // namespace kelvra::sim
