#pragma once
// The [EC] settings the embedded controller protocol works with, as the system keeps them.
#include <cstdint>

namespace kelvra {

// [EC]: the embedded controller's index/data port pair and its command bytes.
struct EcSettings {
    std::uint32_t ecPortBase = 0x60;
    std::uint32_t ecOpMenuIndex = 6;
    std::uint32_t ecActionIndex = 2;
    std::uint8_t ecReadCmd = 0x80;
    std::uint8_t ecWriteCmd = 0x81;
    std::uint8_t ecUpdateBriCmd = 0x8D;
    std::uint8_t ecUpdateVolCmd = 0x8C;
    // Non-zero: each step waits for the controller's status flags instead of a fixed pause,
    // at most ecHandshakeTimeoutMs per wait.
    std::uint32_t ecHandshake = 0;
    std::uint32_t ecHandshakeTimeoutMs = 100;
    // Non-zero: each EC transaction group also holds the mutex that other EC tools on Windows
    // take, waiting for it at most ecSharedLockTimeoutMs.
    std::uint32_t ecSharedLock = 0;
    std::uint32_t ecSharedLockTimeoutMs = 200;

    std::uint32_t CommandPort() const { return ecPortBase + ecOpMenuIndex; }
    std::uint32_t DataPort() const { return ecPortBase + ecActionIndex; }
};

}  // namespace kelvra
