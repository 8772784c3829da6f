#include "kelvra-sim/scenario_context.h"
#include "os/sim/machine/outside_view.h"

#include "app/kelvra_process.h"
#include "kelvra-sim/host_files.h"
#include "kelvra-sim/instance_probe.h"
#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

namespace {
// The codes the failing queries report when an option asks for their failure.
constexpr os::SystemError kSessionQueryError = os::error::kAccessDenied;
constexpr os::SystemError kVersionQueryError = os::error::kInvalidParameter;
// How often a watched wait looks whether the run is to end, in the machine's time (which
// follows the wall clock where waits are watched).
constexpr std::uint64_t kWaitLookMs = 50;

std::vector<std::uint8_t> ReadSettingsFile(const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadHostFile(path);
    if (!bytes)
        throw SetupError("cannot read settings file '" + path + "'");
    return std::move(*bytes);
}

sim::MachineOptions MachineOptionsFrom(const SimOptions& options) {
    sim::MachineOptions machine;
    machine.realtime = options.realtime;
    machine.scheduleSeed = options.scheduleSeed;
    machine.activeConsoleSession = options.console.value_or(options.session);
    if (options.winverMajor != machine.version.majorVersion ||
        options.winverMinor != machine.version.minorVersion) {
        machine.version = {os::kVerPlatformWin32Nt, options.winverMajor, options.winverMinor, 0};
    }
    return machine;
}
}  // namespace

ScenarioContext::ScenarioContext(const SimOptions& options, OutputWriter& output)
    : options_(options), output_(output) {
    // Read the host file before the machine exists, so a bad path costs nothing to unwind.
    std::optional<std::vector<std::uint8_t>> settings;
    if (!options_.settingsFile.empty())
        settings = ReadSettingsFile(options_.settingsFile);

    machine_ = std::make_unique<sim::VirtualMachine>(MachineOptionsFrom(options_));
    sim::VirtualMachine& machine = *machine_;
    if (options_.sessionQueryFails) {
        machine.faults().FailAlways("ProcessIdToSessionId", kSessionQueryError);
    }
    if (options_.versionQueryFails)
        machine.faults().FailAlways("GetVersionExW", kVersionQueryError);

    machine.files().WriteTextFile(ExecutablePath(), "MZ Kelvra, the simulated program\n");
    if (settings)
        machine.files().WriteFile(options_.exeDir + L"Settings.ini", std::move(*settings));

    machine.debugOutput().SetListener([this](std::wstring_view text) { output_.Trace(text); });
    machine.userInterface().SetListener(
        [this](const sim::ShownMessageBox& box) { output_.MessageBox(box.caption, box.text); });
}

ScenarioContext::~ScenarioContext() {
    // The machine ends what still runs; nothing may be written once the caller's streams go.
    machine_->debugOutput().SetListener(nullptr);
    machine_->userInterface().SetListener(nullptr);
    // The probes hold objects of the machine's services.
    probes_.clear();
    machine_.reset();
}

sim::SimProcess& ScenarioContext::StartInstance(const std::wstring& arguments,
                                                std::uint32_t sessionId) {
    sim::SimProcess& process = machine_->StartProcess(
        sim::ProcessSpec{ExecutablePath(), arguments, sessionId, startsSixtyFourBit},
        [this](os::Os& os) {
            // The instance's dialog goes with its process, whether it returns or is terminated.
            // The runner's own notes, which it reads from its thread: out of ThreadSanitizer's
            // sight.
            struct Forget {
                std::map<const os::Os*, MainDialog*>& controllers;
                const os::Os& os;
                ~Forget() {
                    const sim::OutsideView outside;
                    controllers.erase(&os);
                }
            } forget{controllers_, os};
            return RunKelvraProcess(os, [this, &os](MainDialog* dialog) {
                const sim::OutsideView outside;
                if (dialog != nullptr)
                    controllers_[&os] = dialog;
                else
                    controllers_.erase(&os);
            });
        });
    instances_.push_back(&process);
    current_ = &process;
    machine_->RunUntilIdle();
    return process;
}

sim::SimProcess& ScenarioContext::CurrentInstance() {
    if (current_ == nullptr)
        throw ScriptError("no instance has been started");
    return *current_;
}

void ScenarioContext::SelectInstance(std::uint32_t number) {
    if (number == 0 || number > instances_.size()) {
        throw ScriptError("there is no instance " + std::to_string(number) + " (" +
                          std::to_string(instances_.size()) + " started)");
    }
    current_ = instances_[number - 1];
}

MainDialog& ScenarioContext::ControllerOf(sim::SimProcess& instance) {
    const auto it = controllers_.find(&instance.os());
    if (!instance.running() || it == controllers_.end()) {
        throw ScriptError("the current instance has ended");
    }
    return *it->second;
}

void ScenarioContext::RunInInstance(sim::SimProcess& instance,
                                    const std::function<void(os::Os&)>& work) {
    if (!instance.running())
        throw ScriptError("the current instance has ended");
    sim::VirtualScheduler& scheduler = machine_->scheduler();
    bool done = false;
    scheduler.Spawn("kelvra-sim", instance.id(), [&] {
        // The runner's command looks on from outside, as the runner's own thread does: it comes
        // in once the instance waits, with nothing of the instance's to order it after what
        // the instance did.
        const sim::OutsideView outside;
        // Also when the instance is terminated meanwhile and the thread unwinds.
        struct Done {
            bool& done;
            ~Done() { done = true; }
        } markDone{done};
        work(instance.os());
    });
    if (!WaitUntil([&done] { return done; }, std::nullopt)) {
        // The run is to end: the work's thread unwinds with its process.
        machine_->TerminateProcess(instance, 0);
        scheduler.BlockUntil([&done] { return done; }, std::nullopt);
    }
    machine_->RunUntilIdle();
}

InstanceProbe& ScenarioContext::ProbeOf(sim::SimProcess& instance) {
    auto& probe = probes_[&instance];
    if (!probe)
        probe = std::make_unique<InstanceProbe>(*machine_, instance, output_);
    return *probe;
}

bool ScenarioContext::WaitUntil(const std::function<bool()>& ready,
                                std::optional<std::uint64_t> deadlineMs) {
    sim::VirtualScheduler& scheduler = machine_->scheduler();
    if (!watch_.endRequested)
        return scheduler.BlockUntil(ready, deadlineMs);
    while (!watch_.endRequested()) {
        const std::uint64_t nextLookMs = scheduler.NowMs() + kWaitLookMs;
        const bool lastLook = deadlineMs && *deadlineMs <= nextLookMs;
        if (scheduler.BlockUntil(ready, lastLook ? deadlineMs : nextLookMs))
            return true;
        if (lastLook)
            return false;
        if (watch_.betweenLooks)
            watch_.betweenLooks();
    }
    return false;
}

void ScenarioContext::LetTimePass(std::uint32_t milliseconds) {
    if (!watch_.endRequested || milliseconds == 0) {
        machine_->Sleep(milliseconds);
        return;
    }
    WaitUntil(nullptr, machine_->scheduler().NowMs() + milliseconds);
}

void ScenarioContext::EndAllInstances() {
    for (sim::SimProcess* instance : instances_) {
        if (instance->running())
            machine_->TerminateProcess(*instance, 0);
    }
    machine_->RunUntilIdle();
}

}  // namespace kelvra::simrun
