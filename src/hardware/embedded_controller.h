#pragma once
// The embedded controller's registers, reached through its command and data ports: a read or
// write command to the command port, the register index to the data port, then the value on the
// data port. By default fixed pauses separate the steps. With [EC] Handshake on, each step waits
// instead for the controller's status, read from the command port: its input buffer empty before
// every byte written, its output buffer full before the data byte is read. Every failed step is
// traced and ends the operation.
//
// The callers hold the EC lock around each operation (or around a write and its update command),
// so sequences of different threads do not interleave; an EcTransactionGroup does that and also
// takes the mutex other EC users on Windows share, when [EC] SharedLock asks for it. The
// operations themselves take no lock.
#include <cstdint>
#include <memory>

#include "base/outcome.h"
#include "hardware/ec_settings.h"
#include "hardware/io_driver.h"
#include "os/os.h"

namespace kelvra {

class EmbeddedController {
  public:
    // The mutex other EC tools on Windows take around their own transactions.
    static constexpr wchar_t kSharedLockName[] = L"Global\\Access_EC";
    // Status flags read from the command port.
    static constexpr std::uint8_t kStatusOutputBufferFull = 0x01;
    static constexpr std::uint8_t kStatusInputBufferFull = 0x02;
    // A wait first reads the status at once for at most kHandshakeSpinUs: the controller usually
    // answers within tens of microseconds, long before a pause of the clock's resolution would
    // end. A microsecond count that does not move meanwhile (too coarse, or virtual time) ends
    // the spin after kHandshakeSpinReads reads. Then the status is read once after each pause.
    static constexpr std::uint64_t kHandshakeSpinUs = 200;
    static constexpr unsigned kHandshakeSpinReads = 64;
    static constexpr std::uint32_t kHandshakePollPauseMs = 1;

    // `settings` are the controller's [EC] values; they must outlive this object.
    EmbeddedController(os::Os& os, IoDriver& io, const EcSettings& settings);
    ~EmbeddedController();
    EmbeddedController(const EmbeddedController&) = delete;
    EmbeddedController& operator=(const EmbeddedController&) = delete;

    // 1 with the register's byte in `value`; 0 on failure, `value` then 0.
    int ReadECByteViaIndex(std::uint8_t index, std::uint8_t& value);
    // 1 when the command, the index and the value were all written.
    int WriteECByteViaIndex(std::uint8_t index, std::uint8_t value);
    // Sends an update command byte (the firmware then takes up a register changed by Windows).
    int WriteECCommand(std::uint8_t command);

    // The outermost group of the calling thread takes the shared mutex when [EC] SharedLock is
    // on; when it cannot be taken in time, every operation until the group ends fails at once,
    // with no port access, and the failure says why: a wait that timed out carries no system
    // code, a mutex that could not be opened its error. Called with the EC lock held (see
    // EcTransactionGroup).
    Outcome<void> BeginGroup();
    void EndGroup();

  private:
    enum class StatusWait { kInputBufferEmpty, kOutputBufferFull };

    bool Handshake() const { return settings_.ecHandshake != 0; }
    // What comes before writing `byte` to `port`: the input buffer empty with the handshake,
    // otherwise the pause after the previous step (none before the first step).
    bool BeforeWrite(const wchar_t* operation, bool firstStep, std::uint8_t byte,
                     std::uint32_t port);
    // What comes before reading the data port: the output buffer full, or the pause.
    bool BeforeDataRead(const wchar_t* operation, std::uint32_t port);
    // Polls the status until the wanted flag state; false, traced, on a failed status read or
    // once [EC] HandshakeTimeoutMs (at most kEcWaitLimitMs) has passed.
    bool WaitForStatus(const wchar_t* operation, StatusWait wait, std::uint8_t byte,
                       std::uint32_t port);

    // The pause that lets the controller take up each byte.
    static constexpr std::uint32_t kStepPauseMs = 10;
    // The pause before an update command, which follows right after a register write.
    static constexpr std::uint32_t kUpdateCommandDelayMs = 100;

    os::Os& os_;
    IoDriver& io_;
    const EcSettings& settings_;
    // Opened at the first group that needs it; kept for the life of this object.
    std::unique_ptr<os::INamedMutex> sharedLock_;
    unsigned groupDepth_ = 0;
    bool sharedLockHeld_ = false;
    bool groupFailed_ = false;
};

}  // namespace kelvra
