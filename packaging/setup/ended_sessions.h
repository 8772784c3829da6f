#pragma once
// The sessions in which the package ended a running Kelvra, kept from the step that ends them to
// the one that starts them again once the installation is committed (or rolled back): the value
// EndedSessions of HKLM\SOFTWARE\Kelvra, session ids separated by spaces. The package's key in
// the package's registry view (the 32-bit one for the x86 package).
#include <cstdint>
#include <set>

#include "base/outcome.h"

namespace kelvra::setup {

// Adds the sessions to those recorded (the removal of an older package within an upgrade ends
// nothing more, and must not lose them).
Outcome<void> RecordEndedSessions(const std::set<std::uint32_t>& sessions);

// The recorded sessions, and the record gone (with the package's key, when nothing else is in
// it any more).
std::set<std::uint32_t> TakeEndedSessions();

}  // namespace kelvra::setup
