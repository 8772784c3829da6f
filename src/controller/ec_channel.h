#pragma once
// The embedded controller as the controller's actions reach it: the protocol over the I/O
// driver, its [EC] settings, and the EC lock that keeps the actions' transactions of different
// threads apart. The lock order of the program is the volume link's lock, then the EC lock, then
// the shared EC mutex of [EC] SharedLock; none is waited for while a later one is held.
#include <memory>

#include "hardware/ec_settings.h"
#include "hardware/ec_transaction_group.h"
#include "hardware/embedded_controller.h"
#include "hardware/io_driver.h"
#include "os/os.h"

namespace kelvra {

class EcChannel {
  public:
    // `io` must outlive this object.
    EcChannel(os::Os& os, IoDriver& io);
    EcChannel(const EcChannel&) = delete;
    EcChannel& operator=(const EcChannel&) = delete;

    // The initialisation reads the [EC] settings at their place among its reads of Settings.ini;
    // until then the protocol works with the defaults. The listeners run by then, so a button's
    // transaction may read the settings at the same time: they change under the EC lock, and are
    // read inside a transaction.
    void UseSettings(const EcSettings& settings);
    const EcSettings& Settings() const { return settings_; }

    // One EC transaction group for the scope: the EC lock, and the shared EC mutex when
    // [EC] SharedLock asks for it.
    class Transaction {
      public:
        explicit Transaction(EcChannel& channel)
            : controller_(channel.controller_), group_(channel.controller_, *channel.lock_) {}
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        EmbeddedController& controller() const { return controller_; }

      private:
        EmbeddedController& controller_;
        const EcTransactionGroup group_;
    };

  private:
    EcSettings settings_;
    EmbeddedController controller_;
    const std::unique_ptr<os::ICriticalSection> lock_;
};

}  // namespace kelvra
