#pragma once
// A second user of the embedded controller: the machine's ACPI firmware, whose methods Windows
// runs on their own and which read controller registers of their own (0x80 to 0x8F) at moments
// nobody else chooses. Like the other EC users on Windows it takes the mutex
// "Global\Access_EC" around each transaction and waits for the controller's status between its
// steps. The moments come from a seeded generator, so a run is the same every time.
#include <cstdint>

#include "os/sim/machine/virtual_embedded_controller.h"
#include "os/sim/machine/virtual_io_space.h"
#include "os/sim/machine/virtual_mutex_namespace.h"
#include "os/sim/machine/virtual_scheduler.h"

namespace kelvra::sim {

class VirtualAcpiEcUser {
  public:
    // The longest pause between two of its transactions.
    static constexpr std::uint32_t kMaxGapMs = 25;

    VirtualAcpiEcUser(VirtualScheduler& scheduler, VirtualIoSpace& ioSpace,
                      VirtualEmbeddedController& controller, VirtualMutexNamespace& mutexes)
        : scheduler_(scheduler), ioSpace_(ioSpace), controller_(controller), mutexes_(mutexes) {}

    // Starts its thread (in the machine's system process); a running user goes on as it is.
    void Start(std::uint32_t seed);
    // Its thread ends at its next wait; a transaction under way is finished first.
    void Stop();
    bool running() const { return running_; }
    std::uint64_t transactions() const { return transactions_; }

  private:
    void Run(std::uint64_t generation, std::uint32_t seed);
    // One register read, made with the mutex held; given up when the controller stays busy.
    void ReadRegister(const EcFirmware& firmware, std::uint8_t index);
    // Polls the status until the flag is as wanted, pausing 1 ms between reads; false after
    // a few dozen pauses (the firmware gives the transaction up).
    bool WaitForStatus(const EcFirmware& firmware, std::uint8_t flag, bool set);
    std::uint32_t NextRandom();

    VirtualScheduler& scheduler_;
    VirtualIoSpace& ioSpace_;
    VirtualEmbeddedController& controller_;
    VirtualMutexNamespace& mutexes_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    std::uint32_t random_ = 1;
    std::uint64_t transactions_ = 0;
};

}  // namespace kelvra::sim
