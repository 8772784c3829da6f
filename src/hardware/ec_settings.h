#pragma once
// The [EC] settings the embedded controller protocol works with, as the system keeps them.
#include <cstdint>

namespace kelvra {

// The longest any EC wait lasts, in ms: a status wait of the handshake and the wait for the
// shared EC mutex. A longer timeout read from Settings.ini (a negative one reads as a huge
// unsigned number) is taken as this bound, so that no wait holds the EC lock for ever and none
// is an infinite wait.
inline constexpr std::uint32_t kEcWaitLimitMs = 10000;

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
    // at most ecHandshakeTimeoutMs per wait (0..kEcWaitLimitMs).
    std::uint32_t ecHandshake = 0;
    std::uint32_t ecHandshakeTimeoutMs = 100;
    // Non-zero: each EC transaction group also holds the mutex that other EC users on Windows
    // take, every instance of Kelvra on the machine among them, waiting for it at most
    // ecSharedLockTimeoutMs (0..kEcWaitLimitMs). On unless a panel turns it off: the EC lock
    // of a process does not keep the instances of two sessions apart.
    std::uint32_t ecSharedLock = 1;
    std::uint32_t ecSharedLockTimeoutMs = 200;

    std::uint32_t CommandPort() const { return ecPortBase + ecOpMenuIndex; }
    std::uint32_t DataPort() const { return ecPortBase + ecActionIndex; }
};

}  // namespace kelvra
