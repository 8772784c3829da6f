#include "kelvra-sim/runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "kelvra-sim/command_table.h"
#include "kelvra-sim/demo_scenario.h"
#include "kelvra-sim/panel_server.h"
#include "kelvra-sim/program_runs.h"
#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

namespace {
constexpr int kExitDone = 0;
constexpr int kExitError = 2;

// How a script is run: where its lines come from (for the errors' FILE:LINE), whether its
// commands and comments are shown before their output, and whether an error ends the run.
struct ScriptRun {
    std::string sourceName;
    // The demo shows its comments and commands, so that its output reads as a story; --echo
    // shows the commands.
    bool showComments = false;
    bool showCommands = false;
    // A person typing at a terminal: an error is reported and the next line is read.
    bool goOnAfterErrors = false;
};

// Runs the script to its end or to "quit".
void RunScript(ScenarioContext& context, std::istream& script, const ScriptRun& run,
               std::ostream& err) {
    const CommandTable commands = BuildCommandTable();
    commands.SetUpMachine(context);
    ScriptReader reader(script);
    while (!context.quitRequested) {
        // Reading may block on a terminal; the instances go on meanwhile in real-time mode.
        const std::optional<ScriptLine> line =
            context.machine().scheduler().RunOutside([&reader] { return reader.Next(); });
        if (run.showComments) {
            for (const std::string& comment : reader.skippedComments()) {
                context.output().Line("# " + comment);
            }
        }
        if (!line)
            break;
        if (run.showCommands)
            context.output().Line("> " + line->text);
        try {
            commands.Run(context, *line);
        } catch (const ScriptError& error) {
            const std::string where = run.sourceName + ":" + std::to_string(line->number) + ": ";
            if (!run.goOnAfterErrors)
                throw ScriptError(where + error.what());
            err << "kelvra-sim: " << where << error.what() << "\n";
        }
    }
    if (!context.quitRequested)
        context.EndAllInstances();
}

// The settings file checked by kelvra-settings on the virtual machine, as it is put in place;
// its exit code is kelvra-settings' own.
int ShowSettings(const SimOptions& options, std::ostream& out, std::ostream& err) {
    OutputWriter output(out, true);
    try {
        ScenarioContext context(options, output);
        const ProgramRun run = RunProgram(context, "kelvra-settings", L"");
        out << ToUtf8(run.output);
        err << ToUtf8(run.error);
        return static_cast<int>(run.exitCode);
    } catch (const SetupError& error) {
        err << "kelvra-sim: " << error.what() << "\n";
        return kExitError;
    }
}

}  // namespace

int RunKelvraSim(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err, bool inputIsTerminal) {
    SimOptions options;
    try {
        options = ParseSimOptions(arguments);
    } catch (const UsageError& error) {
        err << "kelvra-sim: " << error.what() << "\n" << kUsage;
        return kExitError;
    }
    if (options.help) {
        out << kUsage;
        return kExitDone;
    }
    if (options.version) {
        out << "kelvra-sim " << KELVRA_VERSION << "\n";
        return kExitDone;
    }
    if (!options.serve.empty())
        return ServePanel(options, in, out, err);
    if (options.showSettings)
        return ShowSettings(options, out, err);

    std::istringstream demo;
    std::ifstream file;
    std::istream* script = &in;
    if (options.script.empty()) {
        demo.str(std::string(DemoScenario()));
        script = &demo;
    } else if (options.script != "-") {
        // A directory opens as a stream that ends at once, which would pass for an empty script.
        std::error_code notDirectory;
        if (!std::filesystem::is_directory(options.script, notDirectory))
            file.open(options.script);
        if (!file.is_open()) {
            err << "kelvra-sim: cannot open script '" << options.script << "'\n";
            return kExitError;
        }
        script = &file;
    }
    const ScriptRun run{ScriptSourceName(options.script, "demo"), options.script.empty(),
                        options.script.empty() || options.echo,
                        options.script == "-" && inputIsTerminal};

    OutputWriter output(out, options.quiet);
    try {
        ScenarioContext context(options, output);
        RunScript(context, *script, run, err);
    } catch (const SetupError& error) {
        err << "kelvra-sim: " << error.what() << "\n";
        return kExitError;
    } catch (const ScriptError& error) {
        err << "kelvra-sim: " << error.what() << "\n";
        // A failing run under an explored order is replayed with its seed.
        if (options.scheduleSeed)
            err << "kelvra-sim: schedule seed " << *options.scheduleSeed << "\n";
        return kExitError;
    }
    return kExitDone;
}

}  // namespace kelvra::simrun
