/*
 * Implements os::IRegistry without state of its own. The caller owns each key OpenKey returns
 * until it passes it to CloseKey, and the access mask given at opening must cover the reads or
 * writes that follow.
 */
#pragma once
#include "os/registry.h"

namespace kelvra::win32 {

class Win32Registry final : public os::IRegistry {
  public:
    os::Result<os::RegistryKey> OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                        std::uint32_t access) override;
    os::Result<std::wstring> QueryStringValue(os::RegistryKey key, std::wstring_view name,
                                              std::uint32_t bufferBytes) override;
    os::Result<std::uint32_t> QueryDwordValue(os::RegistryKey key, std::wstring_view name) override;
    os::SystemError SetDwordValue(os::RegistryKey key, std::wstring_view name,
                                  std::uint32_t value) override;
    void CloseKey(os::RegistryKey key) override;
};

}  // namespace kelvra::win32
