#include "os/sim/machine/virtual_machine.h"

#include <algorithm>

#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

VirtualMachine::VirtualMachine(MachineOptions options)
    : options_(std::move(options)), scheduler_(options_.realtime) {
    if (options_.scheduleSeed)
        scheduler_.SetScheduleSeed(*options_.scheduleSeed);
    faults_.SetStepObserver([this] { scheduler_.PreemptionPoint(); });
    scheduler_.AdoptCurrentThread("machine");
    messages_.SetWindowDispatcher([this](const os::Message& message) -> std::intptr_t {
        auto window = desktop_.Find(message.window);
        return window ? desktop_.Call(window, message.message, message.wParam, message.lParam) : 0;
    });
    // Power-setting and session notifications reach their windows as Windows sends them: from
    // a thread of the system, which waits until the window's thread has handled the message.
    notifications_.SetDelivery({
        [this](os::WindowHandle handle) -> std::optional<std::uint32_t> {
            auto window = desktop_.Find(handle);
            if (!window)
                return std::nullopt;
            return window->sessionId;
        },
        [this](std::function<void()> work) {
            delivery_.RunInSystem("notification", std::move(work));
        },
        [this](os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) { desktop_.Send(window, message, wParam, lParam); },
    });
    sessions_.SetListener([this](const SessionChange& change) {
        notifications_.RaiseSessionChange(change.eventCode, change.sessionId);
    });
    // The volume keys step the volume of the default output as Windows' shell does: once it has
    // taken the key press from the input, on a thread of its own, after the program that sent
    // it has gone on; the presses in the order they were sent.
    keyboard_.SetListener([this](const SynthesisedKey& key) {
        if (!key.down || (key.virtualKey != os::kVkVolumeUp && key.virtualKey != os::kVkVolumeDown))
            return;
        shellVolumeKeys_.push_back(key.virtualKey == os::kVkVolumeUp);
        if (shellVolumeKeys_.size() > 1)
            return;
        delivery_.RunInSystem("shell-volume-keys", [this] {
            while (!shellVolumeKeys_.empty()) {
                audioEndpoint_.PressVolumeKey(shellVolumeKeys_.front());
                shellVolumeKeys_.pop_front();
            }
        });
    });
    messages_.SetPaintSource(
        [this](std::uint32_t threadId) { return graphics_.HasPaint(threadId); },
        [this](std::uint32_t threadId) { return graphics_.TakePaint(threadId); });
}

void VirtualMachine::RequestMonitorPower(std::intptr_t lParam) {
    // Low power (1) and off (2) both become false here; the result is captured by value because
    // the work outlives this call.
    const bool on = lParam == os::kMonitorPowerOn;
    delivery_.RunInSystem("monitor-power", [this, on] {
        clock_.Sleep(kMonitorSwitchDelayMs);
        notifications_.SwitchMonitor(on);
    });
}

VirtualMachine::~VirtualMachine() {
    for (auto& process : processes_) {
        if (process->running())
            TerminateProcess(*process, 0);
    }
    // The machine's own waiting work (a driver about to raise an event) ends too.
    scheduler_.TerminateProcessThreads(kSystemProcessId);
    // Terminated threads unwind when they get their turn; wait until all have.
    std::vector<std::uint32_t> ids{kSystemProcessId};
    for (auto& process : processes_)
        ids.push_back(process->id());
    for (const std::uint32_t id : ids) {
        const std::function<bool()> allEnded = [this, id] {
            return scheduler_.LiveThreadCount(id) == 0;
        };
        WaitChannel* const channels[] = {&scheduler_.threadEnds()};
        scheduler_.BlockOn(channels, allEnded, std::nullopt);
    }
    scheduler_.ReleaseCurrentThread();
}

SimProcess& VirtualMachine::StartProcess(ProcessSpec spec,
                                         std::function<std::uint32_t(os::Os&)> entry) {
    processes_.push_back(std::make_unique<SimProcess>(*this, nextProcessId_, std::move(spec)));
    nextProcessId_ += 4;
    SimProcess& process = *processes_.back();
    scheduler_.Spawn("main", process.id(), [this, &process, entry = std::move(entry)] {
        std::uint32_t exitCode = 0;
        try {
            const tsan::UserCode user;
            exitCode = entry(process.os());
        } catch (const ThreadTerminated&) {
            return;  // TerminateProcess has ended the process already
        }
        // Returning from the main thread ends the process with all its threads.
        process.Ended(exitCode);
        EndThreadsOf(process);
    });
    return process;
}

SimProcess* VirtualMachine::FindProcess(std::uint32_t processId) {
    // The processes lie in the order of their start, so of their ids; a machine that runs for days
    // keeps the records of a thousand ended processes.
    auto it =
        std::lower_bound(processes_.begin(), processes_.end(), processId,
                         [](const auto& process, std::uint32_t id) { return process->id() < id; });
    return it != processes_.end() && (*it)->id() == processId ? it->get() : nullptr;
}

std::optional<std::uint32_t> VirtualMachine::DeliverToProcess(std::uint32_t processId,
                                                              std::string name,
                                                              std::function<void()> delivery,
                                                              DeliveryApartment apartment) {
    SimProcess* process = FindProcess(processId);
    if (process == nullptr || !process->running())
        return std::nullopt;
    // Ending the process marks this thread too, whether it has started or not; the scheduler
    // then never runs its body.
    return scheduler_.Spawn(std::move(name), processId,
                            [this, apartment, delivery = std::move(delivery)] {
                                const std::uint32_t self = scheduler_.CurrentThreadId();
                                // Leaves the apartment from a destructor, so this also happens
                                // when termination unwinds the thread out of the delivery by an
                                // exception. The runtime pointer stays null until the apartment
                                // has been entered, so a delivery without one leaves nothing.
                                struct LeaveApartment {
                                    SimRuntime* runtime;
                                    std::uint32_t thread;
                                    ~LeaveApartment() {
                                        if (runtime != nullptr)
                                            runtime->LeaveApartment(thread);
                                    }
                                } leave{nullptr, self};
                                if (apartment == DeliveryApartment::kMultithreaded) {
                                    runtime_.EnterApartment(self);
                                    leave.runtime = &runtime_;
                                }
                                // Declared after the guard and so destroyed before it: leaving the
                                // apartment counts as the machine's work, not the program's.
                                const tsan::UserCode user;
                                delivery();
                            });
}

void VirtualMachine::TerminateProcess(SimProcess& process, std::uint32_t exitCode) {
    process.Ended(exitCode);
    EndThreadsOf(process);
}

void VirtualMachine::EndThreadsOf(const SimProcess& process) {
    scheduler_.TerminateProcessThreads(process.id());
    delivery_.DropWorkOfProcess(process.id());
}

}  // namespace kelvra::sim
