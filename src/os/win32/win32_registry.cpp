/*
 * Opens registry keys and reads or writes their string and DWORD values. Key arguments pass
 * through Native, which makes an HKEY of the portable number. The registry calls return their
 * error code directly, so it is handed on as it is and the thread's last error is not consulted. A
 * key from OpenKey stays open until CloseKey.
 */
#include "os/win32/win32_registry.h"

#include <cwchar>
#include <vector>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

// The predefined root keys are 32-bit values that Windows sign-extends to pointer width
// (HKEY_LOCAL_MACHINE is 0xFFFFFFFF80000002 in a 64-bit process); opened keys are plain handles.
HKEY Native(os::RegistryKey key) {
    // A root that is already in its sign-extended 64-bit form lies above this range and goes
    // through unchanged below.
    const bool predefinedRoot = key >= 0x80000000u && key <= 0x800000FFu;
    if (predefinedRoot) {
        // The step through signed LONG makes the widening copy the top bit; going straight from
        // the unsigned value would leave the upper half zero.
        return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(key)));
    }
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

os::Result<os::RegistryKey> Win32Registry::OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                                   std::uint32_t access) {
    const std::wstring terminatedSubKey(subKey);
    HKEY opened = nullptr;
    const LSTATUS status =
        ::RegOpenKeyExW(Native(root), terminatedSubKey.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS)
        return {0, static_cast<os::SystemError>(status)};
    return {reinterpret_cast<os::RegistryKey>(opened), os::error::kSuccess};
}

os::Result<std::wstring> Win32Registry::QueryStringValue(os::RegistryKey key,
                                                         std::wstring_view name,
                                                         std::uint32_t bufferBytes) {
    const std::wstring terminatedName(name);
    // The caller fixes the size: a longer value fails with the call's error and is not read again
    // with more room.
    std::vector<BYTE> buffer(bufferBytes, 0);
    DWORD type = 0;
    DWORD size = bufferBytes;
    const LSTATUS status = ::RegQueryValueExW(Native(key), terminatedName.c_str(), nullptr, &type,
                                              buffer.data(), &size);
    if (status != ERROR_SUCCESS)
        return {{}, static_cast<os::SystemError>(status)};
    // A value stored without its terminator still ends inside the buffer: the text is what
    // the call copied, up to its first NUL.
    const auto* text = reinterpret_cast<const wchar_t*>(buffer.data());
    // An odd byte count is rounded down to whole characters: 7 bytes give 3.
    const std::size_t copiedChars = (size < bufferBytes ? size : bufferBytes) / sizeof(wchar_t);
    return {std::wstring(text, ::wcsnlen(text, copiedChars)), os::error::kSuccess};
}

os::Result<std::uint32_t> Win32Registry::QueryDwordValue(os::RegistryKey key,
                                                         std::wstring_view name) {
    const std::wstring terminatedName(name);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = ::RegQueryValueExW(Native(key), terminatedName.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(&value), &size);
    if (status != ERROR_SUCCESS)
        return {0, static_cast<os::SystemError>(status)};
    // Both tests are needed. A value of another type that fits in 4 bytes is also read
    // successfully, and a REG_DWORD can be stored with fewer bytes; either is reported as an
    // error, not as a number.
    if (type != REG_DWORD || size != sizeof(value))
        return {0, os::error::kInvalidParameter};
    return {value, os::error::kSuccess};
}

os::SystemError Win32Registry::SetDwordValue(os::RegistryKey key, std::wstring_view name,
                                             std::uint32_t value) {
    const std::wstring terminatedName(name);
    const DWORD data = value;
    // Creates the value if the key has none of that name, and otherwise replaces it, whatever type
    // it had.
    return static_cast<os::SystemError>(
        ::RegSetValueExW(Native(key), terminatedName.c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&data), sizeof(data)));
}

void Win32Registry::CloseKey(os::RegistryKey key) {
    ::RegCloseKey(Native(key));
}

}  // namespace kelvra::win32
