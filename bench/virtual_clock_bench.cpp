// The virtual panel must run hours of timing in milliseconds: these measure what one virtual
// wait and one hand-over between two simulation threads cost in wall time.
#include <benchmark/benchmark.h>

#include "os/sim/machine/virtual_machine.h"

namespace {

using kelvra::sim::VirtualMachine;

void BM_VirtualSleepOneSecond(benchmark::State& state) {
    VirtualMachine machine;
    for (auto _ : state)
        machine.Sleep(1000);
}
BENCHMARK(BM_VirtualSleepOneSecond);

// One event round trip between the driving thread and a worker of a simulated process.
void BM_EventPingPong(benchmark::State& state) {
    VirtualMachine machine;
    kelvra::sim::SimEvent ping(machine.scheduler(), false, false);
    kelvra::sim::SimEvent pong(machine.scheduler(), false, false);
    bool stop = false;
    machine.StartProcess({L"C:\\Bench.exe", L"", 1, false}, [&](kelvra::os::Os&) {
        while (ping.Wait(kelvra::os::kInfinite) == kelvra::os::WaitResult::kSignaled && !stop) {
            pong.Set();
        }
        return 0u;
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait(kelvra::os::kInfinite);
    }
    stop = true;
    ping.Set();
    machine.RunUntilIdle();
}
BENCHMARK(BM_EventPingPong);

}  // namespace

BENCHMARK_MAIN();
