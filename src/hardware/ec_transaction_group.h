#pragma once
// One EC transaction group: the EC lock of the process, then, when [EC] SharedLock is on, the
// mutex the EC users on Windows share (every instance of Kelvra and kelvra-ec among them). The
// lock order of the whole program is the volume link's lock, then the EC lock, then the shared
// mutex; the shared mutex is never waited for without the EC lock held.
#include "base/outcome.h"
#include "hardware/embedded_controller.h"
#include "os/sync.h"

namespace kelvra {

class EcTransactionGroup {
  public:
    EcTransactionGroup(EmbeddedController& ec, os::ICriticalSection& ecLock)
        : ec_(ec), ecLock_(ecLock), started_(Begin(ec, ecLock)) {}
    ~EcTransactionGroup() {
        ec_.EndGroup();
        ecLock_.Leave();
    }
    EcTransactionGroup(const EcTransactionGroup&) = delete;
    EcTransactionGroup& operator=(const EcTransactionGroup&) = delete;

    // A failure when the shared mutex could not be taken: every EC operation of the group then
    // fails without a port access.
    const Outcome<void>& started() const { return started_; }

  private:
    static Outcome<void> Begin(EmbeddedController& ec, os::ICriticalSection& ecLock) {
        ecLock.Enter();
        return ec.BeginGroup();
    }

    EmbeddedController& ec_;
    os::ICriticalSection& ecLock_;
    const Outcome<void> started_;
};

}  // namespace kelvra
