#include "kelvra-sim/scenario_context.h"

#include <fstream>
#include <iterator>

#include "app/kelvra_process.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/text_conversion.h"

namespace kelvra::simrun {

namespace {
// The codes the failing queries report when an option asks for their failure.
constexpr os::SystemError kSessionQueryError = os::error::kAccessDenied;
constexpr os::SystemError kVersionQueryError = os::error::kInvalidParameter;

// The kernel drivers shipped next to the executable. Their contents do not matter to the
// virtual service control manager, only that the files are there.
constexpr const wchar_t* kDriverFiles[] = {L"GenPort.sys", L"MemMap.sys", L"ZTRKDrv.sys"};

std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SetupError("cannot read settings file '" + path + "'");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

sim::MachineOptions MachineOptionsFrom(const SimOptions& options) {
    sim::MachineOptions machine;
    machine.realtime = options.realtime;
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
        settings = ReadHostFile(options_.settingsFile);

    machine_ = std::make_unique<sim::VirtualMachine>(MachineOptionsFrom(options_));
    sim::VirtualMachine& machine = *machine_;
    if (options_.sessionQueryFails) {
        machine.faults().FailAlways("ProcessIdToSessionId", kSessionQueryError);
    }
    if (options_.versionQueryFails)
        machine.faults().FailAlways("GetVersionExW", kVersionQueryError);

    machine.files().WriteTextFile(ExecutablePath(), "MZ Kelvra, the simulated program\n");
    for (const wchar_t* driver : kDriverFiles) {
        machine.files().WriteTextFile(options_.exeDir + driver,
                                      "MZ " + ToUtf8(driver) + ", a simulated kernel driver\n");
    }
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
    machine_.reset();
}

sim::SimProcess& ScenarioContext::StartInstance(const std::wstring& arguments) {
    sim::SimProcess& process = machine_->StartProcess(
        sim::ProcessSpec{ExecutablePath(), arguments, options_.session, startsSixtyFourBit},
        [](os::Os& os) { return RunKelvraProcess(os); });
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

void ScenarioContext::EndAllInstances() {
    for (sim::SimProcess* instance : instances_) {
        if (instance->running())
            machine_->TerminateProcess(*instance, 0);
    }
    machine_->RunUntilIdle();
}

}  // namespace kelvra::simrun
