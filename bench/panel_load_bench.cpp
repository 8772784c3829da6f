// What load costs the simulated panel, in virtual time: a burst of firmware events raised at
// once (each action waits its turn at the EC), several instances through one virtual hour of
// use, and a start with a large settings file. Each reports its wall time, the processor time of
// the whole process (all its threads, user and system), and where it matters the most simulation
// threads alive at once, the most host threads and the rise of the resident memory.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kelvra_panel.h"
#include "panel_event_driver.h"
#include "panel_soak.h"

namespace {

using namespace kelvra;
using Clock = std::chrono::steady_clock;

// User and system processor time of the whole process so far (s).
struct ProcessorTime {
    double user = 0.0;
    double system = 0.0;
};
ProcessorTime ReadProcessorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// How many threads the host process has now.
std::size_t HostThreadCount() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Wall and processor time from construction to Report, as counters of the benchmark.
class Measured {
  public:
    Measured() : wall_(Clock::now()), processor_(ReadProcessorTime()) {}
    void Report(benchmark::State& state) const {
        const ProcessorTime now = ReadProcessorTime();
        state.counters["wall_s"] = std::chrono::duration<double>(Clock::now() - wall_).count();
        state.counters["user_s"] = now.user - processor_.user;
        state.counters["sys_s"] = now.system - processor_.system;
    }

  private:
    Clock::time_point wall_;
    ProcessorTime processor_;
};

// N firmware events of the four buttons, with the values the firmware stores beside them, raised
// one after the other with no time between them at a /RUN instance; then virtual time passes
// until every action is through and the instance has only its idle threads again.
void BM_QueuedFirmwareEvents(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        test::KelvraPanel panel(sim::MachineOptions{});
        sim::SimProcess& kelvra = panel.Start(L"/RUN", 1);
        sim::VirtualScheduler& scheduler = panel.machine.scheduler();
        const std::size_t idleThreads = scheduler.LiveThreadCount(kelvra.id());
        const std::uint64_t residentBefore = test::ReadProcessMemory().residentKb;
        const std::uint64_t startMs = scheduler.NowMs();
        test::PanelEventDriver driver(panel.machine, 7);
        const Measured measured;
        for (int event = 0; event < count; ++event)
            driver.FirmwareButton(driver.Draw(1, 4));
        std::size_t mostThreads = scheduler.LiveThreadCount(kelvra.id());
        std::size_t mostHostThreads = HostThreadCount();
        std::uint64_t mostResident = test::ReadProcessMemory().residentKb;
        while (kelvra.running() && scheduler.LiveThreadCount(kelvra.id()) > idleThreads) {
            panel.machine.Sleep(1000);
            mostThreads = std::max(mostThreads, scheduler.LiveThreadCount(kelvra.id()));
            mostHostThreads = std::max(mostHostThreads, HostThreadCount());
            mostResident = std::max(mostResident, test::ReadProcessMemory().residentKb);
        }
        panel.machine.RunUntilIdle();
        measured.Report(state);
        if (!kelvra.running()) {
            state.SkipWithError("the instance ended");
            return;
        }
        state.counters["virtual_s"] = static_cast<double>(scheduler.NowMs() - startMs) / 1000.0;
        state.counters["most_sim_threads"] = static_cast<double>(mostThreads);
        state.counters["most_host_threads"] = static_cast<double>(mostHostThreads);
        state.counters["rss_rise_kB"] = static_cast<double>(mostResident - residentBefore);
        state.counters["rss_rise_per_event_kB"] =
            static_cast<double>(mostResident - residentBefore) / count;
    }
}
BENCHMARK(BM_QueuedFirmwareEvents)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// N /RUN instances, one in each of sessions 1 to N (session 1 at the console), through one
// virtual hour with an event every two seconds: a firmware button, a brightness set in Windows
// or a volume set by another program (panel_event_driver.h). Counted beside the time: the Btn3
// actions and the brightness write-backs into the EC that the instances made, the work the time
// is spent on.
void BM_InstancesVirtualHour(benchmark::State& state) {
    const auto instances = static_cast<std::uint32_t>(state.range(0));
    constexpr int kEventsPerHour = 1800;
    for (auto _ : state) {
        test::KelvraPanel panel(sim::MachineOptions{});
        panel.UseSettings(test::kSharedEcSettings);
        std::vector<const sim::SimProcess*> started;
        for (std::uint32_t session = 1; session <= instances; ++session)
            started.push_back(&panel.Start(L"/RUN", session));
        test::PanelEventDriver driver(panel.machine, 11);
        const Measured measured;
        for (int event = 0; event < kEventsPerHour; ++event) {
            driver.CommonEvent(driver.Draw(0, 5));
            panel.Wait(2000);
        }
        measured.Report(state);
        if (std::any_of(started.begin(), started.end(),
                        [](const sim::SimProcess* instance) { return !instance->running(); })) {
            state.SkipWithError("an instance ended");
            return;
        }
        const std::wstring trace = panel.TakeTrace();
        state.counters["events"] = kEventsPerHour;
        state.counters["btn3_actions"] =
            static_cast<double>(test::KelvraPanel::Count(trace, L"@[Btn3]event"));
        state.counters["write_backs"] =
            static_cast<double>(test::KelvraPanel::Count(trace, L"[WinBri] write Wmi to EC"));
    }
}
BENCHMARK(BM_InstancesVirtualHour)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The shipped settings file followed by a section of keys nothing reads, up to `bytes`.
std::string SettingsFileOf(std::size_t bytes) {
    std::ifstream shipped(std::string(KELVRA_RESOURCE_DIR) + "/Settings.ini", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(shipped), std::istreambuf_iterator<char>()};
    text += "\r\n[Filler]\r\n";
    for (std::size_t key = 0; text.size() < bytes; ++key)
        text += "Key" + std::to_string(key) + "=a value the program never reads\r\n";
    return text;
}

// A /RUN start, from the process's start until every thread waits, with a settings file of N MiB.
void BM_StartWithSettingsFile(benchmark::State& state) {
    const std::string settings = SettingsFileOf(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<test::KelvraPanel>(sim::MachineOptions{});
        panel->UseSettings(settings);
        state.ResumeTiming();
        const sim::SimProcess& kelvra = panel->Start(L"/RUN", 1);
        state.PauseTiming();
        if (!kelvra.running())
            state.SkipWithError("the instance did not start");
        panel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartWithSettingsFile)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
