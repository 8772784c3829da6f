#pragma once
// Kelvra's own way to end: its main dialog's "Exit" button. The teardown then runs as after a
// click (threads, listeners and notifications ended, the driver closed) and the process ends
// with exit code 0.
#include <cstdint>
#include <vector>

namespace kelvra::setup {

// What the copy of the helper on a session's desktop reports as its exit code, once it has
// asked the processes to exit: kSessionReport, with kRunGroupRan when an instance of the mode
// group that the Run value starts ran in the session (run_value.h).
inline constexpr std::uint32_t kSessionReport = 0x5E00;
inline constexpr std::uint32_t kRunGroupRan = 0x1;

// Posts the Exit button's command to the main dialog of each of the processes whose windows are
// on this desktop, and returns the report for this session.
std::uint32_t ExitDialogsInThisSession(const std::vector<std::uint32_t>& processIds);

}  // namespace kelvra::setup
