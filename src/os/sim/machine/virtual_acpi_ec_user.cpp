/*
 * Plays a competing client of the embedded controller on a scheduler thread: it sleeps for a
 * pseudo-random gap, takes the shared mutex, reads one register through the I/O ports and releases
 * the mutex. Start and Stop steer the thread through generation_, which both raise; a thread ends
 * once the number it was started with is no longer current. A Stop followed at once by a Start
 * therefore lets the old thread run out while a new one begins.
 */
#include "os/sim/machine/virtual_acpi_ec_user.h"

#include <functional>

#include "os/sim/machine/process_delivery.h"

namespace kelvra::sim {

namespace {
constexpr wchar_t kSharedLockName[] = L"Global\\Access_EC";
constexpr std::uint32_t kFirstRegister = 0x80;
constexpr std::uint32_t kRegisterCount = 16;
constexpr int kStatusPolls = 50;
}  // namespace

void VirtualAcpiEcUser::Start(std::uint32_t seed) {
    if (running_)
        return;
    running_ = true;
    const std::uint64_t generation = ++generation_;
    scheduler_.Spawn("ACPI EC user", kSystemProcessId,
                     [this, generation, seed] { Run(generation, seed); });
}

void VirtualAcpiEcUser::Stop() {
    if (!running_)
        return;
    running_ = false;
    ++generation_;
}

std::uint32_t VirtualAcpiEcUser::NextRandom() {
    // A 32-bit xorshift: the same sequence on every platform.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

bool VirtualAcpiEcUser::WaitForStatus(const EcFirmware& firmware, std::uint8_t flag, bool set) {
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        // One test serves both directions: `set` false waits for the flag to clear, true for it to
        // appear.
        if (((ioSpace_.In(firmware.commandPort) & flag) != 0) == set)
            return true;
        scheduler_.BlockUntil(nullptr, scheduler_.NowMs() + 1);
    }
    return false;
}

void VirtualAcpiEcUser::ReadRegister(const EcFirmware& firmware, std::uint8_t index) {
    constexpr std::uint8_t kInputFull = VirtualEmbeddedController::kStatusInputBufferFull;
    constexpr std::uint8_t kOutputFull = VirtualEmbeddedController::kStatusOutputBufferFull;
    if (!WaitForStatus(firmware, kInputFull, false))
        return;
    ioSpace_.Out(firmware.commandPort, firmware.readCommand);
    if (!WaitForStatus(firmware, kInputFull, false))
        return;
    ioSpace_.Out(firmware.dataPort, index);
    if (!WaitForStatus(firmware, kOutputFull, true))
        return;
    ioSpace_.In(firmware.dataPort);
}

void VirtualAcpiEcUser::Run(std::uint64_t generation, std::uint32_t seed) {
    // Xorshift turns 0 into 0 for ever, which would make every gap 1 ms and every register 0x80.
    random_ = seed == 0 ? 1 : seed;
    const os::Handle lock = mutexes_.OpenOrCreate(0, kSharedLockName).handle;
    const std::function<bool()> stopped = [this, generation] { return generation_ != generation; };
    while (!stopped()) {
        // A remainder of 0 gives 1 ms and 24 gives 25 ms, so the thread always pauses between
        // transactions.
        const std::uint32_t gapMs = 1 + NextRandom() % kMaxGapMs;
        if (scheduler_.BlockUntil(stopped, scheduler_.NowMs() + gapMs))
            break;
        if (!controller_.firmware())
            continue;
        // A copy, so that one transaction keeps the same ports and command from start to end.
        const EcFirmware firmware = *controller_.firmware();
        const auto index =
            static_cast<std::uint8_t>(kFirstRegister + NextRandom() % kRegisterCount);
        mutexes_.Wait(lock, os::kInfinite);
        ReadRegister(firmware, index);
        mutexes_.Release(lock);
        // Counts attempts: a read that ReadRegister gave up is included.
        ++transactions_;
    }
    mutexes_.Close(lock);
}

}  // namespace kelvra::sim
