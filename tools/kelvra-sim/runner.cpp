#include "kelvra-sim/runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kelvra-sim/command_table.h"
#include "kelvra-sim/demo_scenario.h"
#include "kelvra-sim/panel_server.h"
#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

namespace {
constexpr int kExitDone = 0;
constexpr int kExitError = 2;

// Runs the script to its end or to "quit". The demo shows its comments and commands too, so
// that its output reads as a story.
void RunScript(ScenarioContext& context, std::istream& script, bool narrate) {
    const CommandTable commands = BuildCommandTable();
    commands.SetUpMachine(context);
    ScriptReader reader(script);
    while (!context.quitRequested) {
        // Reading may block on a terminal; the instances go on meanwhile in real-time mode.
        const std::optional<ScriptLine> line =
            context.machine().scheduler().RunOutside([&reader] { return reader.Next(); });
        if (narrate) {
            for (const std::string& comment : reader.skippedComments()) {
                context.output().Line("# " + comment);
            }
        }
        if (!line)
            break;
        if (narrate)
            context.output().Line("> " + line->text);
        try {
            commands.Run(context, *line);
        } catch (const ScriptError& error) {
            throw ScriptError("line " + std::to_string(line->number) + ": " + error.what());
        }
    }
    if (!context.quitRequested)
        context.EndAllInstances();
}
}  // namespace

int RunKelvraSim(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        out << kUsage;
        return kExitDone;
    }
    SimOptions options;
    try {
        options = ParseSimOptions(arguments);
    } catch (const UsageError& error) {
        err << "kelvra-sim: " << error.what() << "\n" << kUsage;
        return kExitError;
    }
    if (!options.serve.empty())
        return ServePanel(options, in, out, err);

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

    OutputWriter output(out);
    try {
        ScenarioContext context(options, output);
        RunScript(context, *script, options.script.empty());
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
