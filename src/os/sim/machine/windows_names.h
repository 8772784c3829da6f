#pragma once
// Windows compares the names of services, devices, keys, files and profile entries without
// regard to letter case; the virtual machine keys its tables by the upper-case spelling.
#include <string>
#include <string_view>

namespace kelvra::sim {

std::wstring UpperCase(std::wstring_view name);
bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace kelvra::sim
