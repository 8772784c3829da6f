/*
 * Checks the conversions between EC bytes and brightness levels or volume scalars, and the guard
 * time for monitor power. Tables pin exact results, with truncation and wraparound, and loops over
 * the byte ranges check that a byte converted there and back comes out at most one lower. The
 * tests share no state.
 */
#include "controller/ec_conversions.h"

#include <gtest/gtest.h>

#include "controller/monitor_power.h"

namespace kelvra {
namespace {

// The expected levels fit (byte - 55) / 2 in signed integers: 53 gives -2 / 2 = -1, while 54 gives
// -1 / 2, which becomes 0. Bytes below 55 are not clamped, so 0 yields -27.
TEST(EcConversions, BrightnessByteToLevelTruncatesTowardZero) {
    const struct {
        std::uint8_t ecByte;
        std::int32_t level;
    } cases[] = {{55, 0}, {255, 100}, {56, 0}, {57, 1}, {54, 0}, {53, -1}, {0, -27}, {155, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(BrightnessLevelFromEc(c.ecByte), c.level) << "EC byte " << int{c.ecByte};
}

// The byte is 55 + 2 x level cut to eight bits: 101 gives 257, stored as 1, and 127 gives 309,
// stored as 53, the same byte as for -1.
TEST(EcConversions, BrightnessLevelToByteWrapsAboveOneHundred) {
    const struct {
        std::int32_t level;
        std::uint8_t ecByte;
    } cases[] = {{0, 55}, {100, 255}, {50, 155}, {101, 1}, {127, 53}, {-1, 53}};
    for (const auto& c : cases)
        EXPECT_EQ(EcFromBrightnessLevel(c.level), c.ecByte) << "level " << c.level;
}

TEST(EcConversions, EveryFirmwareBrightnessByteSurvivesTheRoundTripToItsLevel) {
    // The firmware stores 55 + 2 x level; an odd byte in between reads as the level below it.
    for (int ecByte = 55; ecByte <= 255; ++ecByte) {
        const std::int32_t level = BrightnessLevelFromEc(static_cast<std::uint8_t>(ecByte));
        EXPECT_EQ(BrightnessLevelFromEc(EcFromBrightnessLevel(level)), level);
        EXPECT_LE(EcFromBrightnessLevel(level), ecByte);
        EXPECT_GE(EcFromBrightnessLevel(level) + 1, ecByte);
    }
}

TEST(EcConversions, VolumeByteToScalarAndBack) {
    EXPECT_EQ(VolumeScalarFromEc(0), 0.0f);
    EXPECT_EQ(VolumeScalarFromEc(255), 1.0f);
    EXPECT_NEAR(VolumeScalarFromEc(128), 0.50196f, 1e-5);
    EXPECT_EQ(EcFromVolumeScalar(1.0f), 255);
    // Scaling truncates: 0.5 x 255 = 127.5 becomes 127.
    EXPECT_EQ(EcFromVolumeScalar(0.5f), 127);
    EXPECT_EQ(EcFromVolumeScalar(0.0f), 0);
    // Through the single-precision scalar a byte may come back one step lower, never more.
    for (int ecByte = 0; ecByte <= 255; ++ecByte) {
        const int back = EcFromVolumeScalar(VolumeScalarFromEc(static_cast<std::uint8_t>(ecByte)));
        EXPECT_LE(ecByte - back, 1) << ecByte;
        EXPECT_GE(ecByte - back, 0) << ecByte;
    }
}

// The expected results fit an unsigned 32-bit age, now - last, which stays right over the wrap:
// 0x64 - 0xFFFFFF9C = 200. An age equal to the guard passes.
TEST(MonitorPowerGuard, PassesOnceTheGuardTimeHasGoneByAlsoAcrossTheTickWrap) {
    const struct {
        std::uint32_t now;
        std::uint32_t last;
        std::uint32_t guard;
        bool passes;
    } cases[] = {
        {1000, 700, 300, true},
        {1000, 701, 300, false},
        {1000, 1000, 300, false},
        {1000, 1000, 0, true},
        {0x0000'0064, 0xFFFF'FF9C, 300, false},  // 200 ms across the wrap
        {0x0000'00C8, 0xFFFF'FF9C, 300, true},   // 300 ms across the wrap
        {0xFFFF'FFFF, 0, 300, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorPowerGuardPasses(c.now, c.last, c.guard), c.passes)
            << "now " << c.now << " last " << c.last << " guard " << c.guard;
    }
}

}  // namespace
}  // namespace kelvra
