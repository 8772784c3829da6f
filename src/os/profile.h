#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvra::os {

// The INI profile reads, with the platform's own parsing rules.
class IProfile {
  public:
    virtual ~IProfile() = default;
    // Copies at most buffer.size() - 1 characters and a terminator; returns the count copied.
    // `defaultText` may be null (no default).
    virtual std::uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                                  const wchar_t* defaultText,
                                                  std::span<wchar_t> buffer,
                                                  std::wstring_view path) = 0;
    virtual std::uint32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                               std::int32_t defaultValue,
                                               std::wstring_view path) = 0;
    // The section's "key=value" lines, each ended by a NUL, the list ended by a second NUL;
    // returns the count copied without the final NUL, 0 for a missing or empty section.
    virtual std::uint32_t GetPrivateProfileSection(std::wstring_view section,
                                                   std::span<wchar_t> buffer,
                                                   std::wstring_view path) = 0;
    // The names of the file's sections in file order, each ended by a NUL, the list ended by a
    // second NUL; returns the count copied without the final NUL, 0 for a missing file.
    virtual std::uint32_t GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                        std::wstring_view path) = 0;
};

}  // namespace kelvra::os
