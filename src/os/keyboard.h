#pragma once
// The keyboard: the asynchronous state of a key and synthesised key presses.
#include <cstdint>

namespace kelvra::os {

// Virtual-key codes the system reads or synthesises.
inline constexpr std::uint8_t kVkLShift = 0xA0;
inline constexpr std::uint8_t kVkRShift = 0xA1;
inline constexpr std::uint8_t kVkLControl = 0xA2;
inline constexpr std::uint8_t kVkRControl = 0xA3;
inline constexpr std::uint8_t kVkLMenu = 0xA4;
inline constexpr std::uint8_t kVkRMenu = 0xA5;
inline constexpr std::uint8_t kVkVolumeDown = 0xAE;
inline constexpr std::uint8_t kVkVolumeUp = 0xAF;

// keybd_event flags.
inline constexpr std::uint32_t kKeyEventFKeyUp = 0x0002;

// GetAsyncKeyState: bit 15 set while the key is down.
inline constexpr std::uint16_t kKeyDownBit = 0x8000;

class IKeyboard {
  public:
    virtual ~IKeyboard() = default;
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
    // One synthesised key event (scan code 0, no extra information).
    virtual void keybd_event(std::uint8_t virtualKey, std::uint32_t flags) = 0;
};

}  // namespace kelvra::os
