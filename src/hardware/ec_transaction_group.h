#pragma once
// One EC transaction group: the EC lock of the process, then, when [EC] SharedLock is on, the
// mutex other EC users on Windows share. The lock order of the whole program is the volume
// link's lock, then the EC lock, then the shared mutex; the shared mutex is never waited for
// without the EC lock held.
#include "hardware/embedded_controller.h"
#include "os/sync.h"

namespace kelvra {

class EcTransactionGroup {
  public:
    EcTransactionGroup(EmbeddedController& ec, os::ICriticalSection& ecLock)
        : ec_(ec), ecLock_(ecLock) {
        ecLock_.Enter();
        ec_.BeginGroup();
    }
    ~EcTransactionGroup() {
        ec_.EndGroup();
        ecLock_.Leave();
    }
    EcTransactionGroup(const EcTransactionGroup&) = delete;
    EcTransactionGroup& operator=(const EcTransactionGroup&) = delete;

  private:
    EmbeddedController& ec_;
    os::ICriticalSection& ecLock_;
};

}  // namespace kelvra
