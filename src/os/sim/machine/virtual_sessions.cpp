/*
 * Appends each change to the history first, then passes the listener that stored entry.
 */
#include "os/sim/machine/virtual_sessions.h"

namespace kelvra::sim {

void VirtualSessions::Raise(std::uint32_t eventCode, std::uint32_t sessionId) {
    raised_.push_back(SessionChange{eventCode, sessionId, now_()});
    if (listener_)
        listener_(raised_.back());
}

}  // namespace kelvra::sim
