/*
 * Builds the EC protocol on settings_, which is declared before it, and replaces those settings
 * under the lock.
 */
#include "controller/ec_channel.h"

namespace kelvra {

EcChannel::EcChannel(os::Os& os, IoDriver& io)
    : controller_(os, io, settings_), lock_(os.sync.CreateCriticalSection()) {}

void EcChannel::UseSettings(const EcSettings& settings) {
    const os::CriticalSectionLock lock(*lock_);
    settings_ = settings;
}

}  // namespace kelvra
