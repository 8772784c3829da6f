// Scenario commands that run the system's other programs as processes of the virtual machine:
// `run kelvra-ec ARGUMENTS` starts the EC tool from the executable's directory, lets it run to
// its end in virtual time, and shows what it wrote and its exit code.
#include <cstdint>
#include <string>
#include <string_view>

#include "kelvra-ec/ec_tool.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/text_conversion.h"
#include "os/console.h"

namespace kelvra::simrun {

namespace {

// Long enough for two driver start attempts of ten seconds each.
constexpr std::uint64_t kRunLimitMs = 120000;

// The program's standard streams, kept until it has ended.
class CapturedConsole final : public os::IConsole {
  public:
    void WriteOutput(std::wstring_view text) override { output.append(text); }
    void WriteError(std::wstring_view text) override { error.append(text); }

    std::wstring output;
    std::wstring error;
};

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
    if (call.arguments[0] != "kelvra-ec")
        throw ScriptError("unknown program '" + call.arguments[0] + "' (kelvra-ec)");
    ScenarioContext& context = call.context;
    sim::VirtualMachine& machine = context.machine();
    const std::wstring path = context.options().exeDir + L"kelvra-ec.exe";
    machine.files().WriteTextFile(path, "MZ kelvra-ec, the simulated EC tool\n");

    CapturedConsole console;
    sim::SimProcess& process = machine.StartProcess(
        sim::ProcessSpec{path, FromUtf8(call.line.RestAfter(call.nameWords + 1)),
                         context.options().session, context.startsSixtyFourBit},
        [&console](os::Os& os) { return ectool::RunEcTool(os, console); });
    // Its pauses (a driver start is polled once a second) pass in virtual time.
    sim::VirtualScheduler& scheduler = machine.scheduler();
    scheduler.BlockUntil([&process] { return !process.running(); },
                         scheduler.NowMs() + kRunLimitMs);
    const bool ended = !process.running();
    if (!ended)
        machine.TerminateProcess(process, ectool::kExitFailure);
    machine.RunUntilIdle();

    AnswerLines(context.output(), console.output, "");
    AnswerLines(context.output(), console.error, "stderr: ");
    if (!ended) {
        context.output().Answer("kelvra-ec still ran after " + std::to_string(kRunLimitMs) +
                                " ms and was ended");
    }
    context.output().Answer("exit " + std::to_string(process.exitCode().value_or(0)));
}

}  // namespace

void AddProgramCommands(CommandTable& table) {
    table.Add("run", "run kelvra-ec ARGUMENTS", Run);
}

}  // namespace kelvra::simrun
