/*
 * Decides at each event whether this instance handles it, by comparing its own session with the
 * console's.
 */
#include "controller/console_session.h"

#include "base/trace.h"

namespace kelvra {

namespace {
constexpr std::uint32_t kUnknownSessionId = 0xFFFFFFFF;
}  // namespace

ConsoleSession::ConsoleSession(os::Os& os, const InstanceFacts& facts) : os_(os), facts_(facts) {}

bool ConsoleSession::Acts(std::wstring_view event) const {
    if (facts_.sessionId == kUnknownSessionId)
        return true;
    // Yields 0xFFFFFFFF while no session is attached to the console; no known id equals that, so
    // the event is skipped.
    const std::uint32_t console = os_.process.WTSGetActiveConsoleSessionId();
    if (console == facts_.sessionId)
        return true;
    Trace(os_.debug, L"Kelvra: [%s] skipped: session %lu is not the console session %lu\n", event,
          facts_.sessionId, console);
    return false;
}

}  // namespace kelvra
