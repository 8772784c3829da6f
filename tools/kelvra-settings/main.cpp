// kelvra-settings on Windows: the console entry (src/os/win32/console_main.cpp) runs this
// program.
#include "kelvra-settings/settings_tool.h"
#include "os/console_program.h"

namespace kelvra::os {

std::uint32_t RunConsoleProgram(Os& os, IConsole& console) {
    return settingstool::RunSettingsTool(os, console);
}

}  // namespace kelvra::os
