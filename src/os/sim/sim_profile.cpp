// PROVISIONAL: replaced by the real profile parser (in progress). Every read gives its default.
#include "os/sim/sim_profile.h"

#include <algorithm>
#include <cwchar>

namespace kelvra::sim {

// Copies the default, cut to fit and always terminated, and returns the characters copied without
// the terminator.
std::uint32_t SimProfile::GetPrivateProfileString(std::wstring_view, std::wstring_view,
                                                  const wchar_t* defaultText,
                                                  std::span<wchar_t> buffer, std::wstring_view) {
    if (buffer.empty()) return 0;
    const std::wstring_view text = defaultText ? defaultText : L"";
    // One place is kept for the terminator: a default of 5 characters and a buffer of 4 give 3
    // copied and a return of 3.
    const std::size_t count = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), count, buffer.begin());
    buffer[count] = L'\0';
    return static_cast<std::uint32_t>(count);
}

std::uint32_t SimProfile::GetPrivateProfileInt(std::wstring_view, std::wstring_view,
                                               std::int32_t defaultValue, std::wstring_view) {
    // A negative default wraps: -1 comes back as 0xFFFFFFFF.
    return static_cast<std::uint32_t>(defaultValue);
}

std::uint32_t SimProfile::GetPrivateProfileSection(std::wstring_view, std::span<wchar_t> buffer,
                                                   std::wstring_view) {
    // An empty section is a list ended by two nulls, so a buffer shorter than 2 is left untouched.
    if (buffer.size() >= 2) buffer[0] = buffer[1] = L'\0';
    return 0;
}

}  // namespace kelvra::sim
