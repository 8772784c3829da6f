#pragma once
// The [GPIO] settings of the two polled buttons, as the system keeps them.
#include <cstdint>

namespace kelvra {

// [GPIO]: where the level byte of each polled button is and which of its bits mean "down".
struct GpioSettings {
    std::uint32_t btn1GpioAddr = 0x50C;
    std::uint8_t btn1AndMask = 0x08;
    std::uint8_t btn1DownValue = 0;
    std::uint32_t btn2GpioAddr = 0x50C;
    std::uint8_t btn2AndMask = 0x10;
    std::uint8_t btn2DownValue = 0;
};

}  // namespace kelvra
