/*
 * Forwards key state queries and synthetic key events to Windows; events carry a zero scan code
 * and no extra information.
 */
#include "os/win32/win32_keyboard.h"

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

std::int16_t Win32Keyboard::GetAsyncKeyState(int virtualKey) {
    return ::GetAsyncKeyState(virtualKey);
}

void Win32Keyboard::keybd_event(std::uint8_t virtualKey, std::uint32_t flags) {
    ::keybd_event(virtualKey, 0, flags, 0);
}

}  // namespace kelvra::win32
