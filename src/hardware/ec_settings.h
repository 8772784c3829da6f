#pragma once
// The [EC] settings the embedded controller protocol works with, as the system keeps them.
#include <cstdint>

namespace kelvra {

// [EC]: the embedded controller's index/data port pair and its command bytes.
struct EcSettings {
    std::uint32_t g_ECPortBase = 0x60;
    std::uint32_t g_ECOpMenuIndex = 6;
    std::uint32_t g_ECActionIndex = 2;
    std::uint8_t g_ECReadCmd = 0x80;
    std::uint8_t g_ECWriteCmd = 0x81;
    std::uint8_t g_ECUpdateBriCmd = 0x8D;
    std::uint8_t g_ECUpdateVolCmd = 0x8C;

    std::uint32_t CommandPort() const { return g_ECPortBase + g_ECOpMenuIndex; }
    std::uint32_t DataPort() const { return g_ECPortBase + g_ECActionIndex; }
};

}  // namespace kelvra
