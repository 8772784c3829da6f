#pragma once
// How the firmware encodes the levels it keeps in the embedded controller, and the conversions
// between those bytes and the values Windows works with. Every conversion truncates toward zero.
#include <cstdint>

#include "base/firmware_buttons.h"

namespace kelvra {

// The brightness register holds 55 + 2 x the level in percent, so 55..255 span levels 0..100.
constexpr std::int32_t BrightnessLevelFromEc(std::uint8_t ecByte) {
    return (static_cast<std::int32_t>(ecByte) - 55) / 2;
}
// A level above 100 wraps around the byte, as the firmware register is one byte wide.
constexpr std::uint8_t EcFromBrightnessLevel(std::int32_t level) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(level * 2 + 55) & 0xFF);
}

// The volume register holds the master volume scalar x 255: 0..255 span 0.0..1.0. The scalar
// is computed in double precision and kept as the single-precision value Windows takes.
constexpr float VolumeScalarFromEc(std::uint8_t ecByte) {
    return static_cast<float>(ecByte / 255.0);
}
constexpr std::uint8_t EcFromVolumeScalar(float scalar) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(scalar * 255.0) & 0xFF);
}

}  // namespace kelvra
