#include "hardware/embedded_controller.h"

#include <algorithm>
#include <string>

#include "base/format_text.h"
#include "base/trace.h"

namespace kelvra {

namespace {
constexpr wchar_t kRead[] = L"ReadECByteViaIndex";
// The update command reports its failures under the name of the register write it follows.
constexpr wchar_t kWrite[] = L"WriteECByteViaIndex";
}  // namespace

EmbeddedController::EmbeddedController(os::Os& os, IoDriver& io, const EcSettings& settings)
    : os_(os), io_(io), settings_(settings) {}

EmbeddedController::~EmbeddedController() = default;

bool EmbeddedController::WaitForStatus(const wchar_t* operation, StatusWait wait, std::uint8_t byte,
                                       std::uint32_t port) {
    const std::uint32_t statusPort = settings_.CommandPort();
    const std::uint32_t timeoutMs = std::min(settings_.ecHandshakeTimeoutMs, kEcWaitLimitMs);
    const std::uint32_t startTick = os_.clock.GetTickCount();
    const std::uint64_t spinStartUs = os_.clock.MicrosecondCount();
    bool spinning = true;
    std::uint8_t status = 0;
    for (unsigned reads = 1;; ++reads) {
        const Outcome<std::uint8_t> read = io_.ReadIo(statusPort);
        if (!read.ok()) {
            Trace(os_.debug, L"%s of Notify: Read status IO 0x%X failed(%s)", operation, statusPort,
                  read.error());
            return false;
        }
        status = read.value();
        const bool ready = wait == StatusWait::kInputBufferEmpty
                               ? (status & kStatusInputBufferFull) == 0
                               : (status & kStatusOutputBufferFull) != 0;
        if (ready)
            return true;
        if (spinning) {
            const std::uint64_t spunUs = os_.clock.MicrosecondCount() - spinStartUs;
            spinning = spunUs < kHandshakeSpinUs && (spunUs > 0 || reads < kHandshakeSpinReads);
            if (spinning)
                continue;
        }
        // The time waited, not a deadline: the difference of two tick counts in 32 bits stays
        // right across the tick count's wrap after 49.7 days.
        const std::uint32_t waitedMs = os_.clock.GetTickCount() - startTick;
        if (waitedMs >= timeoutMs) {
            if (wait == StatusWait::kInputBufferEmpty) {
                Trace(os_.debug,
                      L"%s of Notify: Write 0x%X IO 0x%X: input buffer still full after %u "
                      L"ms(status 0x%02X)",
                      operation, byte, port, waitedMs, status);
            } else {
                Trace(os_.debug,
                      L"%s of Notify: Read IO 0x%X: output buffer still empty after %u "
                      L"ms(status 0x%02X)",
                      operation, port, waitedMs, status);
            }
            return false;
        }
        os_.clock.Sleep(kHandshakePollPauseMs);
    }
}

bool EmbeddedController::BeforeWrite(const wchar_t* operation, bool firstStep, std::uint8_t byte,
                                     std::uint32_t port) {
    // With the handshake even the first byte waits, since the controller may not yet have taken
    // the last byte of the previous operation.
    if (Handshake())
        return WaitForStatus(operation, StatusWait::kInputBufferEmpty, byte, port);
    if (!firstStep)
        os_.clock.Sleep(kStepPauseMs);
    return true;
}

bool EmbeddedController::BeforeDataRead(const wchar_t* operation, std::uint32_t port) {
    // The 0 is a filler: the trace for an output buffer wait prints no byte.
    if (Handshake())
        return WaitForStatus(operation, StatusWait::kOutputBufferFull, 0, port);
    os_.clock.Sleep(kStepPauseMs);
    return true;
}

int EmbeddedController::ReadECByteViaIndex(std::uint8_t index, std::uint8_t& value) {
    // Cleared before the group check, so a skipped operation also hands back 0 rather than the
    // caller's old value.
    value = 0;
    if (groupFailed_)
        return 0;
    const std::uint32_t commandPort = settings_.CommandPort();
    const std::uint32_t dataPort = settings_.DataPort();
    // With the default settings this sends 0x80 to port 0x66 (0x60 + 6), then the index to port
    // 0x62 (0x60 + 2), where the answer is read afterwards. Without the handshake, one pause
    // before the index and one before the data read add up to 20 ms.
    const struct {
        std::uint8_t byte;
        std::uint32_t port;
    } writes[] = {{settings_.ecReadCmd, commandPort}, {index, dataPort}};
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        if (!BeforeWrite(kRead, i == 0, writes[i].byte, writes[i].port))
            return 0;
        const Outcome<void> written = io_.WriteIo(writes[i].byte, writes[i].port);
        if (!written.ok()) {
            Trace(os_.debug, L"ReadECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)",
                  writes[i].byte, writes[i].port, written.error());
            return 0;
        }
    }
    if (!BeforeDataRead(kRead, dataPort))
        return 0;
    // A failed read leaves `value` as preset.
    const Outcome<std::uint8_t> read = io_.ReadIo(dataPort);
    if (!read.ok()) {
        Trace(os_.debug, L"ReadECByteViaIndex of Notify: Read IO 0x%X failed(%s)", dataPort,
              read.error());
        return 0;
    }
    value = read.value();
    return 1;
}

int EmbeddedController::WriteECByteViaIndex(std::uint8_t index, std::uint8_t value) {
    if (groupFailed_)
        return 0;
    const std::uint32_t commandPort = settings_.CommandPort();
    const std::uint32_t dataPort = settings_.DataPort();
    // Index and value go to the same port, so only their order tells them apart. A failure midway
    // does not take back the bytes already sent.
    const struct {
        std::uint8_t byte;
        std::uint32_t port;
    } steps[] = {{settings_.ecWriteCmd, commandPort}, {index, dataPort}, {value, dataPort}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // The pause goes between the writes; nothing waits after the value.
        if (!BeforeWrite(kWrite, i == 0, steps[i].byte, steps[i].port))
            return 0;
        const Outcome<void> written = io_.WriteIo(steps[i].byte, steps[i].port);
        if (!written.ok()) {
            Trace(os_.debug, L"WriteECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)",
                  steps[i].byte, steps[i].port, written.error());
            return 0;
        }
    }
    return 1;
}

// Without the handshake a successful call sleeps 110 ms in total: 100 before the command and 10
// after it.
int EmbeddedController::WriteECCommand(std::uint8_t command) {
    if (groupFailed_)
        return 0;
    Trace(os_.debug, L"Delay 100ms before 0x%X command\n", command);
    // The firmware expects this pause after a register write, handshake or not.
    os_.clock.Sleep(kUpdateCommandDelayMs);
    const std::uint32_t commandPort = settings_.CommandPort();
    // Passed as a first step because the delay above already separates it from the preceding
    // write.
    if (!BeforeWrite(kWrite, true, command, commandPort))
        return 0;
    const Outcome<void> written = io_.WriteIo(command, commandPort);
    if (!written.ok()) {
        Trace(os_.debug, L"WriteECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)", command,
              commandPort, written.error());
        return 0;
    }
    // With the handshake the next step waits for the controller instead.
    if (!Handshake())
        os_.clock.Sleep(kStepPauseMs);
    return 1;
}

Outcome<void> EmbeddedController::BeginGroup() {
    if (groupDepth_++ > 0 || settings_.ecSharedLock == 0)
        return {};
    if (!sharedLock_) {
        auto opened = os_.sync.OpenNamedMutex(kSharedLockName);
        if (!opened.ok()) {
            Trace(os_.debug,
                  L"Kelvra: EC shared lock %s not opened(error %lu), EC transaction skipped\n",
                  kSharedLockName, opened.error);
            groupFailed_ = true;
            return Fail(
                Format(L"EC shared lock %s not opened(error %lu)", kSharedLockName, opened.error),
                opened.error);
        }
        sharedLock_ = std::move(opened.value);
    }
    // Never an infinite wait, whatever the settings say.
    const std::uint32_t timeoutMs = std::min(settings_.ecSharedLockTimeoutMs, kEcWaitLimitMs);
    switch (sharedLock_->Wait(timeoutMs)) {
        case os::MutexWait::kAbandoned:
            Trace(os_.debug, L"Kelvra: EC shared lock %s was abandoned by its owner, taken\n",
                  kSharedLockName);
            sharedLockHeld_ = true;
            return {};
        case os::MutexWait::kTaken:
            sharedLockHeld_ = true;
            return {};
        case os::MutexWait::kTimeout:
        case os::MutexWait::kFailed:
            break;
    }
    Trace(os_.debug, L"Kelvra: EC shared lock %s not taken within %u ms, EC transaction skipped\n",
          kSharedLockName, timeoutMs);
    groupFailed_ = true;
    return Fail(Format(L"EC shared lock %s not taken within %u ms", kSharedLockName, timeoutMs));
}

void EmbeddedController::EndGroup() {
    // The zero check keeps an unmatched call from wrapping the unsigned counter. Going from depth
    // 2 to 1 returns here; going from 1 to 0 goes on to release.
    if (groupDepth_ == 0 || --groupDepth_ > 0)
        return;
    // Set only after a successful wait, so the pointer is valid here and a mutex that was never
    // obtained is not released.
    if (sharedLockHeld_)
        sharedLock_->Release();
    sharedLockHeld_ = false;
    // Clearing the failure lets the next group try for the mutex afresh.
    groupFailed_ = false;
}

}  // namespace kelvra
