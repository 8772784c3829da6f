#include "os/win32/win32_clock.h"

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

std::uint32_t Win32Clock::GetTickCount() {
    return ::GetTickCount();
}

void Win32Clock::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

}  // namespace kelvra::win32
