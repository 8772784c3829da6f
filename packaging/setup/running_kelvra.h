#pragma once
// The Kelvra processes that run from the package's program files, in every session: ended
// before the installation replaces or removes the files they hold open, and started again once
// it is committed.
#include <string>
#include <vector>

#include "base/outcome.h"

namespace kelvra::setup {

// Ends every process whose image is one of PROGRAMS (full paths, any case). In each session the
// main dialogs are asked to exit, as their Exit button does: from this helper in its own
// session, elsewhere from a copy of it started on that session's desktop. What has not ended
// within a bound is ended by force. With RECORD, the sessions in which an instance of the mode
// group that the Run value starts ran are recorded for StartEndedKelvra (a "/PROV" instance,
// which the panel's image starts, is ended and not started again). Fails when a process is
// still there at the end.
Outcome<void> EndRunningKelvra(const std::vector<std::wstring>& programs, bool record);

// Starts Kelvra in each recorded session as that session's user, with the command line of the
// Run value the package installs (as a logon starts it), and forgets the record.
Outcome<void> StartEndedKelvra();

}  // namespace kelvra::setup
