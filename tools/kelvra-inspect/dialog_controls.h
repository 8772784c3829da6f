#pragma once
// The child controls of a process's windows, as the dialog resource made them and as the
// program has set them since (a disabled button stays listed, with enabled=0).
#include <windows.h>

#include <string>
#include <vector>

namespace kelvra::inspect {

// One line per child control of every top-level window of the process, in the windows' order:
//   id=1005 class="Button" text="Stop Emulation" enabled=0
std::vector<std::wstring> DescribeControlsOf(DWORD processId);

}  // namespace kelvra::inspect
