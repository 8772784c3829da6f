#pragma once
#include <string>
#include <string_view>

namespace kelvra {

// The directory of an executable, with its trailing backslash: the path cut after its last
// backslash, or the whole path when it holds none.
std::wstring ModuleDirectoryOf(std::wstring_view modulePath);

}  // namespace kelvra
