// Starting a WMI listener waits for the listener thread to report; the wait must block, not
// poll. Five listeners are started one after another, as the main dialog starts them, against a
// virtual WMI service that answers each subscription at once and one that answers after two
// seconds.
// - In virtual time a blocking wait costs the same whatever the answer time, while a loop that
//   polls (even with short sleeps) would take one round per step of the clock. A late answer
//   costs the one hand-over that lets the clock move on, the same for 2 s as for 4 s.
// - In real time a waiting thread really waits: the CPU time of the whole process must stay a
//   few milliseconds over the ten seconds of waiting, where a spinning wait would take all ten.
#include <benchmark/benchmark.h>

#include <vector>

#include "os/sim/machine/virtual_machine.h"
#include "platform/wmi_event_listener.h"

namespace {

using kelvra::EventSink;
using kelvra::sim::MachineOptions;
using kelvra::sim::VirtualMachine;

void StartFiveListeners(benchmark::State& state, bool realtime) {
    MachineOptions options;
    options.realtime = realtime;
    VirtualMachine machine(options);
    kelvra::sim::SimProcess& process =
        machine.StartProcess({L"C:\\Kelvra\\Kelvra.exe", L"", 1, false}, [](kelvra::os::Os& os) {
            os.sync.CreateEvent(true, false)->Wait(kelvra::os::kInfinite);
            return 0u;
        });
    machine.RunUntilIdle();
    machine.wmiService().SetSubscriptionDelay(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<EventSink*> sinks;
        for (int i = 0; i < 5; ++i) {
            sinks.push_back(new EventSink(process.os()));
            sinks.back()->AddRef();
            if (kelvra::StartWmiEventListener(L"SELECT * FROM KRO_AcpiEvent_Btn3", sinks.back(), 0,
                                              nullptr) != 1) {
                state.SkipWithError("a listener did not start");
            }
        }
        state.PauseTiming();
        for (EventSink* sink : sinks) {
            kelvra::StopWmiEventListener(sink);
            sink->Release();
        }
        state.ResumeTiming();
    }
}

void BM_StartFiveListenersVirtualTime(benchmark::State& state) {
    StartFiveListeners(state, false);
}
BENCHMARK(BM_StartFiveListenersVirtualTime)
    ->ArgName("answer_ms")
    ->Arg(0)
    ->Arg(2000)
    ->Arg(4000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_StartFiveListenersRealTime(benchmark::State& state) {
    StartFiveListeners(state, true);
}
BENCHMARK(BM_StartFiveListenersRealTime)
    ->ArgName("answer_ms")
    ->Arg(0)
    ->Arg(2000)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
