// The controller on the virtual panel: how long a Btn3 press takes to reach the Windows
// brightness in real-time mode, with the fixed pauses of the EC protocol and with the status
// handshake; what an idle instance costs in processor time; and how often the threads of an idle
// instance wake up in a virtual hour.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

#include "app/kelvra_process.h"
#include "controller/ec_conversions.h"
#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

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

sim::SimProcess& StartKelvra(sim::VirtualMachine& machine, std::string_view settings = {}) {
    sim::SetUpAsShipped(machine, kDirectory);
    if (!settings.empty()) {
        machine.files().WriteFile(kDirectory + L"Settings.ini",
                                  std::vector<std::uint8_t>(settings.begin(), settings.end()));
    }
    sim::SimProcess& process =
        machine.StartProcess({kDirectory + L"Kelvra.exe", L"/RUN", 1, false},
                             [](os::Os& os) { return RunKelvraProcess(os); });
    machine.Sleep(500);
    machine.RunUntilIdle();
    return process;
}

// From the raise of the event to the brightness set. With the fixed pauses the time is counted
// beyond the EC read's 20 ms of pauses; `total_us` counts them in. The counter `in_action_us`
// counts from the moment the action starts on its delivery thread, leaving out how long the
// virtual WMI service takes to start that thread (and, like the time itself, without the pauses).
void Btn3PressToWindowsBrightness(benchmark::State& state, std::string_view settings,
                                  std::uint64_t ecBusyUs, Clock::duration pauses) {
    sim::VirtualMachine machine(RealTime());
    machine.embeddedController().SetBusyMicroseconds(ecBusyUs);
    StartKelvra(machine, settings);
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
    double totalSeconds = 0.0;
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
        state.SetIterationTime(std::chrono::duration<double>(setAt - raisedAt - pauses).count());
        totalSeconds += std::chrono::duration<double>(setAt - raisedAt).count();
        inActionSeconds += std::chrono::duration<double>(setAt - startedAt - pauses).count();
        // The monitor driver's event writes the level back into the EC under the EC lock for
        // about 130 ms; the next press waits until it is done.
        machine.Sleep(400);
        machine.RunUntilIdle();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_action_us"] = 1e6 * inActionSeconds / iterations;
    state.counters["total_us"] = 1e6 * totalSeconds / iterations;
    machine.debugOutput().SetListener(nullptr);
}

void BM_Btn3PressToWindowsBrightness(benchmark::State& state) {
    Btn3PressToWindowsBrightness(state, {}, 0, kEcReadPauses);
}
BENCHMARK(BM_Btn3PressToWindowsBrightness)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

// The same with [EC] Handshake on, against a controller that takes up each byte in 50 us.
void BM_Btn3PressToWindowsBrightnessHandshake(benchmark::State& state) {
    Btn3PressToWindowsBrightness(state, "[EC]\r\nHandshake=1\r\n", 50, {});
}
BENCHMARK(BM_Btn3PressToWindowsBrightnessHandshake)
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

std::uint64_t WakeUpsOf(sim::VirtualMachine& machine, std::uint32_t processId) {
    std::uint64_t wakeUps = 0;
    for (const auto& thread : machine.scheduler().Threads()) {
        if (thread.processId == processId)
            wakeUps += thread.wakeUps;
    }
    return wakeUps;
}

// One virtual hour of an instance with nothing to do, after its start: how often its threads
// return from a blocking call. Each is a moment the processor leaves its idle state for nothing.
void BM_IdleInstanceWakeUpsPerHour(benchmark::State& state) {
    sim::VirtualMachine machine;
    const sim::SimProcess& process = StartKelvra(machine);
    for (auto _ : state) {
        const std::uint64_t before = WakeUpsOf(machine, process.id());
        machine.Sleep(3'600'000);
        const auto wakeUps = static_cast<double>(WakeUpsOf(machine, process.id()) - before);
        state.counters["wake_ups_per_hour"] = wakeUps;
        state.counters["wake_ups_per_minute"] = wakeUps / 60.0;
        state.counters["threads"] =
            static_cast<double>(machine.scheduler().LiveThreadCount(process.id()));
    }
}
BENCHMARK(BM_IdleInstanceWakeUpsPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
