#pragma once
// The running processes of one executable file name.
#include <windows.h>

#include <string>
#include <vector>

namespace kelvra::inspect {

// The ids of the processes whose executable file is `name` (any letter case, no path), oldest
// id order as the system lists them.
std::vector<DWORD> ProcessIdsOf(const std::wstring& name);

}  // namespace kelvra::inspect
