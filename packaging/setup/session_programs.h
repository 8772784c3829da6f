#pragma once
// Programs started in a user's session from the installer's, which runs the package's deferred
// steps as the system in a session of its own: windows of another session can be reached only
// by a program on that session's desktop.
#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "setup/unique_handle.h"

namespace kelvra::setup {

std::uint32_t OwnSessionId();

// Starts this program with ARGUMENTS on the desktop of SESSION, as the system (a copy of the
// process's own token moved into that session, which only the system may do). Returns the
// started process.
Outcome<UniqueHandle> StartSelfInSession(std::uint32_t session, const std::wstring& arguments);

// Starts COMMAND_LINE on the desktop of SESSION as the user signed in there, with that user's
// environment, as a logon starts the programs of the Run key. In the helper's own session,
// when the user's token is out of reach (the helper does not run as the system), the program
// is started with the helper's own token.
Outcome<void> StartAsSessionUser(std::uint32_t session, const std::wstring& commandLine);

}  // namespace kelvra::setup
