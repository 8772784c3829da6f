// What window messages cost on the virtual desktop in wall time: a message sent across threads
// (two hand-overs of the baton) and a broadcast handled by ten windows.
#include <benchmark/benchmark.h>

#include "os/sim/machine/virtual_machine.h"

namespace {

using namespace kelvra;

// A process whose main thread owns `windows` top-level windows and runs its message loop.
sim::SimProcess& StartWindowOwner(sim::VirtualMachine& machine, int windows,
                                  std::vector<os::WindowHandle>& handles) {
    sim::SimProcess& process =
        machine.StartProcess({L"C:\\Bench.exe", L"", 1, false}, [windows, &handles](os::Os& os) {
            for (int i = 0; i < windows; ++i) {
                os::WindowSpec spec;
                spec.kind = L"BenchWindow";
                spec.procedure = [](os::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t) {
                    return static_cast<std::intptr_t>(message + wParam);
                };
                handles.push_back(os.windows.CreateWindow(spec).value);
            }
            os::Message message;
            while (os.messages.GetMessage(message))
                os.messages.DispatchMessage(message);
            return 0u;
        });
    machine.RunUntilIdle();
    return process;
}

void BM_CrossThreadSendMessage(benchmark::State& state) {
    sim::VirtualMachine machine;
    std::vector<os::WindowHandle> handles;
    sim::SimProcess& process = StartWindowOwner(machine, 1, handles);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            process.os().windows.SendMessage(handles.front(), os::kWmApp, 1, 0));
    }
}
BENCHMARK(BM_CrossThreadSendMessage);

// Ten windows, two per process, each process's main thread retrieving its messages.
void BM_BroadcastToTenWindows(benchmark::State& state) {
    sim::VirtualMachine machine;
    std::vector<os::WindowHandle> handles;
    std::vector<sim::SimProcess*> processes;
    for (int i = 0; i < 5; ++i)
        processes.push_back(&StartWindowOwner(machine, 2, handles));
    const std::uint32_t message = processes.front()->os().runtime.RegisterWindowMessage(L"BENCH");
    for (auto _ : state) {
        processes.front()->os().windows.BroadcastMessage(message, 1, 0);
        machine.RunUntilIdle();
    }
    state.counters["windows"] = static_cast<double>(handles.size());
}
BENCHMARK(BM_BroadcastToTenWindows);

}  // namespace
