/*
 * Gathers the command groups into one table; a name that two groups share makes Add throw while
 * the table is built.
 */
#include "kelvra-sim/command_sets.h"

namespace kelvra::simrun {

CommandTable BuildCommandTable() {
    CommandTable table;
    AddShellCommands(table);
    AddHardwareCommands(table);
    AddProgramCommands(table);
    AddPlatformCommands(table);
    AddControllerCommands(table);
    AddOsdCommands(table);
    AddInstanceCommands(table);
    AddHelpCommand(table);
    return table;
}

}  // namespace kelvra::simrun
