#pragma once
// The groups of scenario commands, one file each.
#include "kelvra-sim/command_table.h"

namespace kelvra::simrun {

// Instances, time, sessions and the queries of the application shell.
void AddShellCommands(CommandTable& table);
// The processor, the driver services, the embedded controller, GPIO and the displays.
void AddHardwareCommands(CommandTable& table);
// The system's other programs run on the virtual machine (the EC tool).
void AddProgramCommands(CommandTable& table);
// The firmware's button events, brightness, volume, WMI and audio failures, and the probe.
void AddPlatformCommands(CommandTable& table);
// OSD presses, the main dialog's buttons, the keyboard, the monitor and the controller's state.
void AddControllerCommands(CommandTable& table);
// The screen, the OSD windows and the Windows version.
void AddOsdCommands(CommandTable& table);
// Ending and restarting instances, and their settings file.
void AddInstanceCommands(CommandTable& table);
// "help [COMMAND]": the commands of the table it is added to.
void AddHelpCommand(CommandTable& table);

}  // namespace kelvra::simrun
