#pragma once
// How the WMI service and the audio endpoint of the virtual machine call into a process: each
// event or notification runs on a new thread of the receiving process inside the multithreaded
// apartment, as COM's own callback threads do (the machine's platform delivery). Nothing runs
// once the process has ended. Work of the machine itself that must wait (a driver raising an
// event a little later) runs on threads of the System process, which the machine ends before
// it goes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "os/sim/machine/virtual_scheduler.h"

namespace kelvra::sim {

// The process id the System process has on Windows.
inline constexpr std::uint32_t kSystemProcessId = 4;

class ProcessDelivery {
  public:
    // Starts `work` on a new thread of the process; its id, or none when the process has ended.
    using Deliver = std::function<std::optional<std::uint32_t>(
        std::uint32_t processId, std::string name, std::function<void()> work)>;

    ProcessDelivery(VirtualScheduler& scheduler, Deliver deliver,
                    std::function<bool(std::uint32_t)> isRunning)
        : scheduler_(scheduler), deliver_(std::move(deliver)), isRunning_(std::move(isRunning)) {}

    // Runs `work` on a new thread of the process once the baton reaches it; false (and
    // nothing runs) when the process has ended.
    bool RunInProcess(std::uint32_t processId, std::string name, std::function<void()> work);
    // Runs `work` on a new thread of the System process.
    void RunInSystem(std::string name, std::function<void()> work);
    bool IsRunning(std::uint32_t processId) const { return isRunning_(processId); }
    // The process has ended with its threads: the work still waiting for them never runs.
    void DropWorkOfProcess(std::uint32_t processId);

  private:
    // Work waiting for its thread. It is kept here rather than in the thread, so that work
    // whose thread was ended before it ran is destroyed by a simulation thread too, with
    // everything it holds (a reference to a sink of the process, say), as soon as its process
    // ends.
    struct Pending {
        std::function<void()> work;
        std::uint32_t processId = 0;
    };

    VirtualScheduler& scheduler_;
    Deliver deliver_;
    std::function<bool(std::uint32_t)> isRunning_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextWork_ = 1;
};

}  // namespace kelvra::sim
