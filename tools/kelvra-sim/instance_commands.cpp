// Scenario commands that end and restart instances and replace their settings file, so that a
// changed Settings.ini can be tried on the running panel.
#include <string>

#include "base/utf8.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/settings_text.h"

namespace kelvra::simrun {

namespace {
// An ended instance's exit code: what a process ended from outside reports.
constexpr std::uint32_t kEndedExitCode = 1;

// The arguments the instance was started with: its command line after the quoted path.
std::wstring ArgumentsOf(const sim::SimProcess& instance) {
    const std::wstring& line = instance.commandLine();
    const std::size_t closingQuote = line.find(L'"', 1);
    if (closingQuote == std::wstring::npos || closingQuote + 2 > line.size())
        return L"";
    return line.substr(closingQuote + 2);
}

// `end [N]`: instance N (the current one when not given) is ended as TerminateProcess does.
void End(const CommandCall& call) {
    call.ExpectArguments(0, 1);
    ScenarioContext& context = call.context;
    sim::SimProcess* instance = &context.CurrentInstance();
    std::uint32_t number = 0;
    if (!call.arguments.empty()) {
        number = RequireUnsigned(call.arguments[0], "the instance number");
        if (number == 0 || number > context.instances().size())
            throw ScriptError("there is no instance " + std::to_string(number));
        instance = context.instances()[number - 1];
    }
    if (!instance->running())
        throw ScriptError("the instance has already ended");
    context.machine().TerminateProcess(*instance, kEndedExitCode);
    context.machine().RunUntilIdle();
}

// `restart`: the current instance ends (when it still runs) and a new one starts with the same
// arguments in the same session; it becomes the current one.
void Restart(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    ScenarioContext& context = call.context;
    sim::SimProcess& old = context.CurrentInstance();
    if (old.running()) {
        context.machine().TerminateProcess(old, kEndedExitCode);
        context.machine().RunUntilIdle();
    }
    context.StartInstance(ArgumentsOf(old), old.sessionId());
}

// `settings TEXT`: Settings.ini next to the executable becomes TEXT, with its escapes;
// `settings <<WORD`: it becomes the lines up to WORD, as they are.
void Settings(const CommandCall& call) {
    std::optional<std::string> bytes = call.line.document;
    if (bytes)
        call.ExpectArguments(1, 1);
    else
        bytes = UnescapeSettingsText(call.RestOfLine());
    if (!bytes)
        throw ScriptError("the settings text has a bad escape (\\n \\r \\t \\\\ \\xHH)");
    call.context.machine().files().WriteFile(call.context.options().exeDir + L"Settings.ini",
                                             {bytes->begin(), bytes->end()});
}
}  // namespace

void AddInstanceCommands(CommandTable& table) {
    table.Add("end", "end [N]", End);
    table.Add("restart", "restart", Restart);
    table.Add("settings", "settings TEXT | settings <<WORD", Settings, HereDocument::kTaken);
}

}  // namespace kelvra::simrun
