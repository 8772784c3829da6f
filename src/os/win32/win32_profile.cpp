#include "os/win32/win32_profile.h"

#include <limits>
#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

// The size the profile calls are told about: never more than the buffer holds.
DWORD BufferLength(std::span<wchar_t> buffer) {
    // In a 64-bit process a span can be longer than a DWORD can count. A plain cast would wrap:
    // 0x100000010 elements would be announced as 16, not as 0xFFFFFFFF.
    constexpr std::size_t kLargest = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(buffer.size() < kLargest ? buffer.size() : kLargest);
}

}  // namespace

std::uint32_t Win32Profile::GetPrivateProfileString(std::wstring_view section,
                                                    std::wstring_view key,
                                                    const wchar_t* defaultText,
                                                    std::span<wchar_t> buffer,
                                                    std::wstring_view path) {
    // An empty span may have a null data pointer, so nothing is read and 0 characters are
    // reported.
    if (buffer.empty())
        return 0;
    const std::wstring terminatedSection(section);
    const std::wstring terminatedKey(key);
    const std::wstring terminatedPath(path);
    // An empty section or key goes in as an empty string, never as null, so the call's mode of
    // listing all names cannot be reached from here.
    return ::GetPrivateProfileStringW(terminatedSection.c_str(), terminatedKey.c_str(), defaultText,
                                      buffer.data(), BufferLength(buffer), terminatedPath.c_str());
}

std::uint32_t Win32Profile::GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                                 std::int32_t defaultValue,
                                                 std::wstring_view path) {
    const std::wstring terminatedSection(section);
    const std::wstring terminatedKey(key);
    const std::wstring terminatedPath(path);
    // The signed default comes back as unsigned: -1 is returned as 0xFFFFFFFF.
    return ::GetPrivateProfileIntW(terminatedSection.c_str(), terminatedKey.c_str(), defaultValue,
                                   terminatedPath.c_str());
}

std::uint32_t Win32Profile::GetPrivateProfileSection(std::wstring_view section,
                                                     std::span<wchar_t> buffer,
                                                     std::wstring_view path) {
    if (buffer.empty())
        return 0;
    const std::wstring terminatedSection(section);
    const std::wstring terminatedPath(path);
    // The entries are separated by NULs and closed by a second one. A return value of the buffer
    // length minus 2 means the section was cut.
    return ::GetPrivateProfileSectionW(terminatedSection.c_str(), buffer.data(),
                                       BufferLength(buffer), terminatedPath.c_str());
}

std::uint32_t Win32Profile::GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                          std::wstring_view path) {
    if (buffer.empty())
        return 0;
    const std::wstring terminatedPath(path);
    return ::GetPrivateProfileSectionNamesW(buffer.data(), BufferLength(buffer),
                                            terminatedPath.c_str());
}

}  // namespace kelvra::win32
