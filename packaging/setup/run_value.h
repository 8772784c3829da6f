#pragma once
// The Run value the package installs (HKLM\Software\Microsoft\Windows\CurrentVersion\Run,
// Kelvra, in the package's registry view): the command line with which every logon starts
// Kelvra, and so the one with which the package starts it again.
#include <cstdint>
#include <string>

namespace kelvra::setup {

// Empty when there is no such value.
std::wstring RunValueCommandLine();

// True when an instance of the mode group that the Run value starts runs in this process's
// session: that group's single-instance mutex is there.
bool RunValueGroupRunsHere();

}  // namespace kelvra::setup
