#pragma once
// The system writes wide text; the runner reads and writes UTF-8.
#include <string>
#include <string_view>

namespace kelvra::simrun {

std::string ToUtf8(std::wstring_view text);
// Malformed bytes become U+FFFD, so any script line can be passed on.
std::wstring FromUtf8(std::string_view text);

}  // namespace kelvra::simrun
