/*
 * Each piece of work waits in a map under a number, and its thread is given only that number, so a
 * thread whose entry was dropped runs nothing.
 */
#include "os/sim/machine/process_delivery.h"

namespace kelvra::sim {

bool ProcessDelivery::RunInProcess(std::uint32_t processId, std::string name,
                                   std::function<void()> work) {
    const std::uint64_t key = nextWork_;
    const std::optional<std::uint32_t> thread = deliver_(processId, std::move(name), [this, key] {
        // Taken out of the map before it runs, so the work may itself drop its process's entries.
        auto node = pending_.extract(key);
        if (!node.empty())
            node.mapped().work();
    });
    if (!thread)
        return false;
    ++nextWork_;
    // The entry must be stored before the new thread first gets the baton, or that thread finds
    // nothing to run.
    pending_[key] = Pending{std::move(work), processId};
    return true;
}

void ProcessDelivery::DropWorkOfProcess(std::uint32_t processId) {
    std::erase_if(pending_,
                  [processId](const auto& entry) { return entry.second.processId == processId; });
}

void ProcessDelivery::RunInSystem(std::string name, std::function<void()> work) {
    scheduler_.Spawn(std::move(name), kSystemProcessId, std::move(work));
}

}  // namespace kelvra::sim
