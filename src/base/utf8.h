#pragma once
// Wide text, as the system writes it, to and from UTF-8, as files, terminals and drawing
// libraries take it.
#include <string>
#include <string_view>

namespace kelvra {

std::string ToUtf8(std::wstring_view text);
// Malformed bytes become U+FFFD, so any script line can be passed on.
std::wstring FromUtf8(std::string_view text);

}  // namespace kelvra
