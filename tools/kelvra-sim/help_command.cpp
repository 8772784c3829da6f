// The scenario command that lists the scenario commands, read from the command table itself.
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

namespace {

void Help(const CommandCall& call) {
    const std::string name = call.RestOfLine();
    const std::vector<std::string> usages = call.table.UsagesOf(name);
    if (usages.empty())
        throw ScriptError("there is no command '" + name + "' ('help' lists them)");
    for (const std::string& usage : usages)
        call.context.output().Line(usage);
}

}  // namespace

void AddHelpCommand(CommandTable& table) {
    table.Add("help", "help [COMMAND]", Help);
}

}  // namespace kelvra::simrun
