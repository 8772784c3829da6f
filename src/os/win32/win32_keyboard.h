/*
 * Declares stateless keyboard access, for reading a key's state and for injecting key events.
 */
#pragma once
#include "os/keyboard.h"

namespace kelvra::win32 {

class Win32Keyboard final : public os::IKeyboard {
  public:
    // The value is negative while the key is down.
    std::int16_t GetAsyncKeyState(int virtualKey) override;
    void keybd_event(std::uint8_t virtualKey, std::uint32_t flags) override;
};

}  // namespace kelvra::win32
