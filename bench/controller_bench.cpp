// The controller on the virtual panel: what a Btn3 press costs from the raise of the firmware's
// event to the brightness set in Windows and on to the end of its write-back into the EC, in
// virtual time, where the EC protocol's pauses take no wall time, so that all the time measured
// is overhead (Kelvra's and the simulation's), with its processor time and instructions; the
// same press in real time as a panel shows it, its pauses passing on the wall clock (counted in,
// nothing subtracted), also with the status handshake; what an idle instance costs in processor
// time; and how often the threads of an idle instance wake up in a virtual hour.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "app/kelvra_process.h"
#include "controller/ec_conversions.h"
#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace {

using namespace kelvra;
using Clock = std::chrono::steady_clock;

const std::wstring kDirectory = L"C:\\Program Files\\Kelvra\\";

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

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The instructions the calling host thread has run in user space (every simulation thread runs
// on the thread that built the machine); none where the kernel refuses the counter.
class InstructionCounter {
  public:
    InstructionCounter() {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        descriptor_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool available() const { return descriptor_ >= 0; }
    std::uint64_t Read() const {
        std::uint64_t count = 0;
        if (descriptor_ >= 0 && read(descriptor_, &count, sizeof count) != sizeof count)
            count = 0;
        return count;
    }

  private:
    int descriptor_ = -1;
};

// Where a press stands: wall clock, processor time and instructions.
struct PressPoint {
    Clock::time_point wall;
    double cpuSeconds = 0.0;
    std::uint64_t instructions = 0;
};

// From the raise of the event to the brightness set (the iteration's time), and on until the
// monitor driver's event has been written back into the EC and every thread waits again, in
// virtual time: nothing of it is a pause. Under callgrind (tools/measure-press-instructions.sh)
// each press from its raise to the end of its write-back is all that is counted.
void BM_Btn3PressToWindowsBrightness(benchmark::State& state) {
    sim::VirtualMachine machine;
    StartKelvra(machine);
    const InstructionCounter instructions;
    auto now = [&instructions] {
        return PressPoint{Clock::now(), ProcessCpuSeconds(), instructions.Read()};
    };
    PressPoint setAt;
    bool set = false;
    machine.debugOutput().SetListener([&](std::wstring_view text) {
        if (text.starts_with(L"[Btn3]OK!g_wmiBriObj.SetBrightness(")) {
            setAt = now();
            set = true;
        }
    });
    std::uint8_t level = 0;
    double toSetCpu = 0.0;
    double toSetInstructions = 0.0;
    double wholeSeconds = 0.0;
    double wholeCpu = 0.0;
    double wholeInstructions = 0.0;
    for (auto _ : state) {
        level = static_cast<std::uint8_t>((level + 37) % 101);
        machine.embeddedController().SetRegister(kEcBrightnessIndex, EcFromBrightnessLevel(level));
        set = false;
        const PressPoint raisedAt = now();
        CALLGRIND_TOGGLE_COLLECT;
        machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
        // The write-back holds the EC lock for about 130 virtual ms.
        machine.Sleep(400);
        machine.RunUntilIdle();
        CALLGRIND_TOGGLE_COLLECT;
        const PressPoint doneAt = now();
        if (!set) {
            state.SkipWithError("the press set no brightness");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(setAt.wall - raisedAt.wall).count());
        toSetCpu += setAt.cpuSeconds - raisedAt.cpuSeconds;
        toSetInstructions += static_cast<double>(setAt.instructions - raisedAt.instructions);
        wholeSeconds += std::chrono::duration<double>(doneAt.wall - raisedAt.wall).count();
        wholeCpu += doneAt.cpuSeconds - raisedAt.cpuSeconds;
        wholeInstructions += static_cast<double>(doneAt.instructions - raisedAt.instructions);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["to_set_cpu_us"] = 1e6 * toSetCpu / iterations;
    state.counters["with_write_back_us"] = 1e6 * wholeSeconds / iterations;
    state.counters["with_write_back_cpu_us"] = 1e6 * wholeCpu / iterations;
    if (instructions.available()) {
        state.counters["to_set_instructions"] = toSetInstructions / iterations;
        state.counters["with_write_back_instructions"] = wholeInstructions / iterations;
    }
    machine.debugOutput().SetListener(nullptr);
}
BENCHMARK(BM_Btn3PressToWindowsBrightness)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// The same press in real time, from the raise to the set with every pause as it passes (the EC
// read's two pauses of 10 ms, each of which lasts at least its time). The counter `in_action_us`
// counts from the moment the action starts on its delivery thread, leaving out how long the
// virtual WMI service takes to start that thread.
void Btn3PressInRealTime(benchmark::State& state, std::string_view settings,
                         std::uint64_t ecBusyUs) {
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
        state.SetIterationTime(std::chrono::duration<double>(setAt - raisedAt).count());
        inActionSeconds += std::chrono::duration<double>(setAt - startedAt).count();
        // The monitor driver's event writes the level back into the EC under the EC lock for
        // about 130 ms; the next press waits until it is done.
        machine.Sleep(400);
        machine.RunUntilIdle();
    }
    state.counters["in_action_us"] =
        1e6 * inActionSeconds / static_cast<double>(state.iterations());
    machine.debugOutput().SetListener(nullptr);
}

void BM_Btn3PressToWindowsBrightnessRealTime(benchmark::State& state) {
    Btn3PressInRealTime(state, {}, 0);
}
BENCHMARK(BM_Btn3PressToWindowsBrightnessRealTime)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

// The same with [EC] Handshake on (no fixed pauses), against a controller that takes up each
// byte in 50 us.
void BM_Btn3PressToWindowsBrightnessHandshake(benchmark::State& state) {
    Btn3PressInRealTime(state, "[EC]\r\nHandshake=1\r\n", 50);
}
BENCHMARK(BM_Btn3PressToWindowsBrightnessHandshake)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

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

// One virtual hour of an instance with nothing to do, after its start: how often its threads
// return from a blocking call, every thread counted, those that start and end within the hour
// too. Each is a moment the processor leaves its idle state for nothing.
void BM_IdleInstanceWakeUpsPerHour(benchmark::State& state) {
    sim::VirtualMachine machine;
    const sim::SimProcess& process = StartKelvra(machine);
    sim::VirtualScheduler& scheduler = machine.scheduler();
    for (auto _ : state) {
        const std::uint64_t before = scheduler.WakeUpsOfProcess(process.id());
        machine.Sleep(3'600'000);
        const auto wakeUps = static_cast<double>(scheduler.WakeUpsOfProcess(process.id()) - before);
        state.counters["wake_ups_per_hour"] = wakeUps;
        state.counters["wake_ups_per_minute"] = wakeUps / 60.0;
        state.counters["threads"] =
            static_cast<double>(machine.scheduler().LiveThreadCount(process.id()));
    }
}
BENCHMARK(BM_IdleInstanceWakeUpsPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
