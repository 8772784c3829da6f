/*
 * Hands work to threads of simulated processes, keeping it in pending_ until it runs or its thread
 * is found finished.
 */
#include "os/sim/machine/process_delivery.h"

namespace kelvra::sim {

bool ProcessDelivery::RunInProcess(std::uint32_t processId, std::string name,
                                   std::function<void()> work) {
    DropWorkOfEndedThreads();
    const std::uint64_t key = nextWork_;
    const std::optional<std::uint32_t> thread = deliver_(processId, std::move(name), [this, key] {
        // Extracting first lets the work call RunInProcess itself, since its entry is no longer in
        // the map.
        auto node = pending_.extract(key);
        if (!node.empty())
            node.mapped().work();
    });
    if (!thread)
        return false;
    ++nextWork_;
    // Filed after deliver_ returns the thread id, so the callback must not run inside deliver_: it
    // would find no entry.
    pending_[key] = Pending{std::move(work), *thread};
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
