// A day of a fully running panel in virtual time (tests/panel_soak.h: four instances in two
// sessions, random use of the whole panel, faults at random, a check at every virtual hour):
// the wall time of the 24 hours, the process's peak resident memory, and how far the live heap
// and the resident memory rose after the first virtual hour. A problem found at a quiet point fails
// the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvra_panel.h"
#include "panel_soak.h"

namespace {

using namespace kelvra;

constexpr std::uint64_t kDayHours = 24;

void BM_PanelDaySoak(benchmark::State& state) {
    for (auto _ : state) {
        test::KelvraPanel panel(sim::MachineOptions{});
        test::PanelSoak soak(panel, 20261215);
        const test::SoakReport report = soak.Run(kDayHours);
        if (!report.problems.empty()) {
            std::string problems;
            for (const std::string& problem : report.problems)
                problems += problem + "; ";
            state.SkipWithError(problems.c_str());
            return;
        }
        const auto riseAfterFirstHour = [](const std::vector<std::uint64_t>& samples) {
            return *std::max_element(samples.begin(), samples.end()) - samples.front();
        };
        state.counters["events"] = static_cast<double>(report.events);
        state.counters["instance_starts"] = static_cast<double>(report.starts);
        state.counters["faults"] = static_cast<double>(report.faults);
        state.counters["heap_hour1_kB"] = static_cast<double>(report.liveHeapKb.front());
        state.counters["heap_hour24_kB"] = static_cast<double>(report.liveHeapKb.back());
        state.counters["heap_rise_after_hour1_kB"] =
            static_cast<double>(riseAfterFirstHour(report.liveHeapKb));
        state.counters["rss_hour1_kB"] = static_cast<double>(report.residentKb.front());
        state.counters["rss_hour24_kB"] = static_cast<double>(report.residentKb.back());
        state.counters["rss_rise_after_hour1_kB"] =
            static_cast<double>(riseAfterFirstHour(report.residentKb));
        state.counters["peak_rss_kB"] =
            static_cast<double>(test::ReadProcessMemory().peakResidentKb);
    }
}
BENCHMARK(BM_PanelDaySoak)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
