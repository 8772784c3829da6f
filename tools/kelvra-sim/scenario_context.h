#pragma once
// One scenario run: the virtual machine set up from the options, the Kelvra instances started
// on it, and where the output goes. Commands act on it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/kelvra_dlg.h"
#include "kelvra-sim/output_writer.h"
#include "kelvra-sim/sim_options.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::simrun {

class InstanceProbe;

// How the served panel watches the commands that let time pass (`wait`, `run`, work run in an
// instance): a watched wait looks every 50 ms of the wall clock whether the run is to end, and
// gives the runner's thread to the panel in between, so that what the page shows keeps coming.
struct WaitWatch {
    // From any thread: the run is to end, and a watched wait gives up.
    std::function<bool()> endRequested;
    // On the runner's thread, between two looks.
    std::function<void()> betweenLooks;
};

class ScenarioContext {
  public:
    // Builds the machine on the calling thread, which then drives it. Throws SetupError when
    // the settings file cannot be read.
    ScenarioContext(const SimOptions& options, OutputWriter& output);
    ~ScenarioContext();
    ScenarioContext(const ScenarioContext&) = delete;
    ScenarioContext& operator=(const ScenarioContext&) = delete;

    sim::VirtualMachine& machine() { return *machine_; }
    OutputWriter& output() { return output_; }
    const SimOptions& options() const { return options_; }

    std::wstring ExecutablePath() const { return options_.exeDir + L"Kelvra.exe"; }

    // Starts an instance of Kelvra in the session with the arguments after the quoted
    // executable path, makes it the current one, and runs the machine until it waits.
    sim::SimProcess& StartInstance(const std::wstring& arguments, std::uint32_t sessionId);
    // The instances in the order they were started; number N is instances()[N - 1].
    const std::vector<sim::SimProcess*>& instances() const { return instances_; }
    // Throws ScriptError when none has been started.
    sim::SimProcess& CurrentInstance();
    // Throws ScriptError when there is no instance N.
    void SelectInstance(std::uint32_t number);
    bool HasInstance() const { return current_ != nullptr; }
    // Whether the next instances run 64-bit code (most panels run the 32-bit program).
    bool startsSixtyFourBit = false;

    // The main dialog of a running instance, with its components; throws ScriptError when it has
    // ended.
    MainDialog& ControllerOf(sim::SimProcess& instance);
    // Runs `work` on a new thread of the instance's process, as the instance's own code would,
    // and returns when it is done (or the instance has ended).
    void RunInInstance(sim::SimProcess& instance, const std::function<void(os::Os&)>& work);

    // The probe thread of a running instance, started on first use; throws ScriptError when the
    // instance has ended.
    InstanceProbe& ProbeOf(sim::SimProcess& instance);

    // Ends every running instance as at process exit.
    void EndAllInstances();

    // Watches the waits of the commands from now on; unwatched, they wait as the scheduler does.
    void WatchWaits(WaitWatch watch) { watch_ = std::move(watch); }
    bool endRequested() const { return watch_.endRequested && watch_.endRequested(); }
    // Blocks the runner's thread until `ready` holds (true) or the machine's time reaches
    // `deadlineMs` (false); watched, also until the run is to end (false).
    bool WaitUntil(const std::function<bool()>& ready, std::optional<std::uint64_t> deadlineMs);
    // Lets `milliseconds` of the machine's time pass on the runner's thread (watched, less once
    // the run is to end).
    void LetTimePass(std::uint32_t milliseconds);
    // Set by "quit": no further command runs.
    bool quitRequested = false;

  private:
    SimOptions options_;
    OutputWriter& output_;
    std::unique_ptr<sim::VirtualMachine> machine_;
    std::vector<sim::SimProcess*> instances_;
    sim::SimProcess* current_ = nullptr;
    // Set by each instance once its main dialog exists, removed when it is gone.
    std::map<const os::Os*, MainDialog*> controllers_;
    std::map<const sim::SimProcess*, std::unique_ptr<InstanceProbe>> probes_;
    WaitWatch watch_;
};

class SetupError : public std::runtime_error {
  public:
    explicit SetupError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace kelvra::simrun
