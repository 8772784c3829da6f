// kelvra-ec on Windows: the console entry (src/os/win32/console_main.cpp) runs this program.
#include "kelvra-ec/ec_tool.h"
#include "os/console_program.h"

namespace kelvra::os {

std::uint32_t RunConsoleProgram(Os& os, IConsole& console) {
    return ectool::RunEcTool(os, console);
}

}  // namespace kelvra::os
