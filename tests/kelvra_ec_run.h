#pragma once
// kelvra-ec run as a process of a virtual panel from Kelvra's directory (so that it reads the
// same Settings.ini and loads the same driver files), to its end or to a limit of virtual time.
#include <cstdint>
#include <optional>
#include <string>

#include "kelvra-ec/ec_tool.h"
#include "kelvra-sim/captured_console.h"
#include "kelvra_panel.h"

namespace kelvra::test {

struct EcToolRun {
    // None when the tool still ran at the limit (it is then ended).
    std::optional<std::uint32_t> exitCode;
    std::wstring output;
    std::wstring error;
    // From the start to the tool's end (or to the limit).
    std::uint64_t elapsedMs = 0;
};

inline EcToolRun RunKelvraEc(KelvraPanel& panel, const std::wstring& arguments,
                             std::uint64_t limitMs = 60000) {
    sim::VirtualMachine& machine = panel.machine;
    simrun::CapturedConsole console;
    const std::uint64_t startMs = machine.scheduler().NowMs();
    std::optional<std::uint64_t> endMs;
    sim::SimProcess& process =
        machine.StartProcess({kKelvraDirectory + L"kelvra-ec.exe", arguments, 1, false},
                             [&console, &endMs, &machine](os::Os& os) {
                                 const std::uint32_t code = ectool::RunEcTool(os, console);
                                 endMs = machine.scheduler().NowMs();
                                 return code;
                             });
    machine.scheduler().BlockUntil([&process] { return !process.running(); }, startMs + limitMs);
    EcToolRun run;
    if (process.running()) {
        machine.TerminateProcess(process, 1);
    } else {
        run.exitCode = process.exitCode();
    }
    machine.RunUntilIdle();
    run.output = console.output;
    run.error = console.error;
    run.elapsedMs = endMs.value_or(machine.scheduler().NowMs()) - startMs;
    return run;
}

}  // namespace kelvra::test
