// The entry of the Windows program: the whole process runs on the real operating system.
#include "os/program.h"
#include "os/win32/win32_api.h"
#include "os/win32/win32_os.h"

extern "C" int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kelvra::win32::Win32Os system;
    return static_cast<int>(kelvra::os::RunProgram(system.os()));
}
