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
    // Non-zero: each step waits for the controller's status flags instead of a fixed pause,
    // at most g_ECHandshakeTimeoutMs per wait.
    std::uint32_t g_ECHandshake = 0;
    std::uint32_t g_ECHandshakeTimeoutMs = 100;
    // Non-zero: each EC transaction group also holds the mutex that other EC tools on Windows
    // take, waiting for it at most g_ECSharedLockTimeoutMs.
    std::uint32_t g_ECSharedLock = 0;
    std::uint32_t g_ECSharedLockTimeoutMs = 200;

    std::uint32_t CommandPort() const { return g_ECPortBase + g_ECOpMenuIndex; }
    std::uint32_t DataPort() const { return g_ECPortBase + g_ECActionIndex; }
};

}  // namespace kelvra
