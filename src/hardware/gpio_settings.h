#pragma once
// The [GPIO] settings of the two polled buttons, as the system keeps them.
#include <cstdint>

namespace kelvra {

// [GPIO]: where the level byte of each polled button is and which of its bits mean "down".
struct GpioSettings {
    std::uint32_t g_Btn1GpioAddr = 0x50C;
    std::uint8_t g_Btn1AndMask = 0x08;
    std::uint8_t g_Btn1DownValue = 0;
    std::uint32_t g_Btn2GpioAddr = 0x50C;
    std::uint8_t g_Btn2AndMask = 0x10;
    std::uint8_t g_Btn2DownValue = 0;
};

}  // namespace kelvra
