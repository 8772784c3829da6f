#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

using RegistryKey = std::uintptr_t;
inline constexpr RegistryKey kHkeyLocalMachine = 0x80000002;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeySetValue = 0x0002;

class IRegistry {
  public:
    virtual ~IRegistry() = default;
    // The error is the call's own status (LSTATUS), 0 on success.
    virtual Result<RegistryKey> OpenKey(RegistryKey root, std::wstring_view subKey,
                                        std::uint32_t access) = 0;
    // A string value read into a zeroed buffer of `bufferBytes` bytes.
    virtual Result<std::wstring> QueryStringValue(RegistryKey key, std::wstring_view name,
                                                  std::uint32_t bufferBytes) = 0;
    // A REG_DWORD value; kFileNotFound when the key has no such value, kInvalidParameter
    // (ERROR_INVALID_DATA in the real call's place) when it is not a REG_DWORD.
    virtual Result<std::uint32_t> QueryDwordValue(RegistryKey key, std::wstring_view name) = 0;
    // Writes a REG_DWORD value; the key must be open with kKeySetValue.
    virtual SystemError SetDwordValue(RegistryKey key, std::wstring_view name,
                                      std::uint32_t value) = 0;
    virtual void CloseKey(RegistryKey key) = 0;
};

}  // namespace kelvra::os
