// The controller in real-time mode on the virtual panel: how long a Btn3 press takes to reach
// the Windows brightness beyond the pauses the EC protocol prescribes, and what an idle instance
// costs in processor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string_view>

#include "app/kelvra_process.h"
#include "controller/ec_conversions.h"
#include "os/sim/shipped_panel.h"
#include "os/sim/virtual_machine.h"

namespace {

using namespace kelvra;
using Clock = std::chrono::steady_clock;

const std::wstring kDirectory = L"C:\\Program Files\\Kelvra\\";
// The register read of the Btn3 action: two pauses of 10 ms between the port accesses.
constexpr auto kEcReadPauses = std::chrono::milliseconds(20);

sim::MachineOptions RealTime() {
    sim::MachineOptions options;
    options.realtime = true;
    return options;
}

sim::SimProcess& StartKelvra(sim::VirtualMachine& machine) {
    sim::SetUpAsShipped(machine, kDirectory);
    sim::SimProcess& process =
        machine.StartProcess({kDirectory + L"Kelvra.exe", L"/RUN", 1, false},
                             [](os::Os& os) { return RunKelvraProcess(os); });
    machine.Sleep(500);
    machine.RunUntilIdle();
    return process;
}

// From the raise of the event to the brightness set, beyond the EC read's pauses; the counter
// `in_action_us` counts from the moment the action starts on its delivery thread, leaving out
// how long the virtual WMI service takes to start that thread.
void BM_Btn3PressToWindowsBrightness(benchmark::State& state) {
    sim::VirtualMachine machine(RealTime());
    StartKelvra(machine);
    // The moments the action starts and sets the brightness, taken on the action's own thread.
    Clock::time_point startedAt;
    Clock::time_point setAt;
    machine.debugOutput().SetListener([&](std::wstring_view text) {
        if (text.starts_with(L"@[Btn3]event"))
            startedAt = Clock::now();
        if (text.starts_with(L"[Btn3]OK!g_wmiBriObj.SetBrightness("))
            setAt = Clock::now();
    });
    std::uint8_t level = 0;
    double inActionSeconds = 0.0;
    for (auto _ : state) {
        level = static_cast<std::uint8_t>((level + 37) % 101);
        machine.embeddedController().SetRegister(kEcBrightnessIndex, EcFromBrightnessLevel(level));
        setAt = {};
        const Clock::time_point raisedAt = Clock::now();
        machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
        // One wait that outlasts the action: polling the clock meanwhile would take turns with
        // the action's own waits and delay them.
        machine.Sleep(100);
        while (setAt == Clock::time_point{})
            machine.Sleep(10);
        state.SetIterationTime(
            std::chrono::duration<double>(setAt - raisedAt - kEcReadPauses).count());
        inActionSeconds += std::chrono::duration<double>(setAt - startedAt - kEcReadPauses).count();
        // The monitor driver's event writes the level back into the EC under the EC lock for
        // about 130 ms; the next press waits until it is done.
        machine.Sleep(400);
        machine.RunUntilIdle();
    }
    state.counters["in_action_us"] =
        1e6 * inActionSeconds / static_cast<double>(state.iterations());
    machine.debugOutput().SetListener(nullptr);
}
BENCHMARK(BM_Btn3PressToWindowsBrightness)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One minute of wall time with an instance that has nothing to do; the share of one core used
// by the whole simulation (the instance and the virtual panel around it) is an upper bound.
void BM_IdleInstanceCpuPerMinute(benchmark::State& state) {
    sim::VirtualMachine machine(RealTime());
    StartKelvra(machine);
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const Clock::time_point wallBefore = Clock::now();
        machine.Sleep(60'000);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.counters["core_percent"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_IdleInstanceCpuPerMinute)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
