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
#include "kelvra-settings/settings_tool.h"
#include "kelvra-sim/captured_console.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/program_runs.h"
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
constexpr std::array<Program, 3> kPrograms{{
    {"kelvra-ec", ectool::RunEcTool},
    {"kelvra-press", presstool::RunPressTool},
    {"kelvra-settings", settingstool::RunSettingsTool},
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
    ScenarioContext& context = call.context;
    const ProgramRun run =
        RunProgram(context, call.arguments[0], FromUtf8(call.line.RestAfter(call.nameWords + 1)));
    AnswerLines(context.output(), run.output, "");
    AnswerLines(context.output(), run.error, "stderr: ");
    if (run.endedWithTheRun) {
        context.output().Answer(call.arguments[0] + " was ended as the run ended");
    } else if (run.endedAtLimit) {
        context.output().Answer(call.arguments[0] + " still ran after " +
                                std::to_string(kRunLimitMs) + " ms and was ended");
    }
    context.output().Answer("exit " + std::to_string(run.exitCode));
}

}  // namespace

ProgramRun RunProgram(ScenarioContext& context, const std::string& name,
                      const std::wstring& arguments) {
    const Program* program = nullptr;
    for (const Program& candidate : kPrograms) {
        if (name == candidate.name)
            program = &candidate;
    }
    if (program == nullptr)
        throw ScriptError("unknown program '" + name +
                          "' (kelvra-ec, kelvra-press, kelvra-settings)");
    sim::VirtualMachine& machine = context.machine();
    const std::wstring path = context.options().exeDir + FromUtf8(name) + L".exe";
    machine.files().WriteTextFile(path, "MZ " + name + ", a simulated tool\n");

    CapturedConsole console;
    const ToolEntry entry = program->run;
    sim::SimProcess& process = machine.StartProcess(
        sim::ProcessSpec{path, arguments, context.options().session, context.startsSixtyFourBit},
        [&console, entry](os::Os& os) { return entry(os, console); });
    // Its pauses (a driver start is polled once a second) pass in virtual time.
    context.WaitUntil([&process] { return !process.running(); },
                      machine.scheduler().NowMs() + kRunLimitMs);
    ProgramRun run;
    run.endedAtLimit = process.running();
    run.endedWithTheRun = run.endedAtLimit && context.endRequested();
    if (run.endedAtLimit)
        machine.TerminateProcess(process, kEndedAtLimit);
    machine.RunUntilIdle();
    run.output = console.output;
    run.error = console.error;
    run.exitCode = process.exitCode().value_or(0);
    return run;
}

void AddProgramCommands(CommandTable& table) {
    table.Add("run", "run kelvra-ec|kelvra-press|kelvra-settings ARGUMENTS", Run);
}

}  // namespace kelvra::simrun
