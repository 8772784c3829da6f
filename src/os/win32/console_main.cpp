// The entry of the Windows console tools: the whole process runs on the real operating system
// and writes to its standard streams. The tool reads its arguments from the command line
// through os::IProcess, as the GUI program does.
#include "os/console_program.h"
#include "os/win32/win32_api.h"
#include "os/win32/win32_console.h"
#include "os/win32/win32_os.h"

extern "C" int wmain(int, wchar_t**) {
    kelvra::win32::Win32Os system;
    kelvra::win32::Win32Console console;
    return static_cast<int>(kelvra::os::RunConsoleProgram(system.os(), console));
}
