// Scenario commands that run the system's other programs as processes of the virtual machine:
// `run PROGRAM ARGUMENTS` starts the EC tool (kelvra-ec) or the OSD button tool (kelvra-press)
// from the executable's directory, lets it run to its end in virtual time, and shows what it
// wrote and its exit code.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "kelvra-ec/ec_tool.h"
#include "kelvra-press/press_tool.h"
#include "kelvra-sim/captured_console.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_error.h"
#include "os/console.h"

namespace kelvra::simrun {

namespace {

// Long enough for two driver start attempts of ten seconds each.
constexpr std::uint64_t kRunLimitMs = 120000;
// The exit code given to a program still running at the limit.
constexpr std::uint32_t kEndedAtLimit = 1;

using ToolEntry = std::uint32_t (*)(os::Os&, os::IConsole&);
struct Program {
    std::string_view name;
    ToolEntry run;
};
constexpr std::array<Program, 2> kPrograms{{
    {"kelvra-ec", ectool::RunEcTool},
    {"kelvra-press", presstool::RunPressTool},
}};

// "= PREFIXLINE" for every line of the text.
void AnswerLines(OutputWriter& out, std::wstring_view text, const std::string& prefix) {
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        out.Answer(prefix + ToUtf8(text.substr(0, end)));
        if (end == std::wstring_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

void Run(const CommandCall& call) {
    call.ExpectArguments(1, SIZE_MAX);
    const Program* program = nullptr;
    for (const Program& candidate : kPrograms) {
        if (call.arguments[0] == candidate.name)
            program = &candidate;
    }
    if (program == nullptr) {
        throw ScriptError("unknown program '" + call.arguments[0] + "' (kelvra-ec, kelvra-press)");
    }
    ScenarioContext& context = call.context;
    sim::VirtualMachine& machine = context.machine();
    const std::string name(program->name);
    const std::wstring path = context.options().exeDir + FromUtf8(name) + L".exe";
    machine.files().WriteTextFile(path, "MZ " + name + ", a simulated tool\n");

    CapturedConsole console;
    const ToolEntry entry = program->run;
    sim::SimProcess& process = machine.StartProcess(
        sim::ProcessSpec{path, FromUtf8(call.line.RestAfter(call.nameWords + 1)),
                         context.options().session, context.startsSixtyFourBit},
        [&console, entry](os::Os& os) { return entry(os, console); });
    // Its pauses (a driver start is polled once a second) pass in virtual time.
    context.WaitUntil([&process] { return !process.running(); },
                      machine.scheduler().NowMs() + kRunLimitMs);
    const bool ended = !process.running();
    if (!ended)
        machine.TerminateProcess(process, kEndedAtLimit);
    machine.RunUntilIdle();

    AnswerLines(context.output(), console.output, "");
    AnswerLines(context.output(), console.error, "stderr: ");
    if (!ended && context.endRequested()) {
        context.output().Answer(name + " was ended as the run ended");
    } else if (!ended) {
        context.output().Answer(name + " still ran after " + std::to_string(kRunLimitMs) +
                                " ms and was ended");
    }
    context.output().Answer("exit " + std::to_string(process.exitCode().value_or(0)));
}

}  // namespace

void AddProgramCommands(CommandTable& table) {
    table.Add("run", "run kelvra-ec|kelvra-press ARGUMENTS", Run);
}

}  // namespace kelvra::simrun
