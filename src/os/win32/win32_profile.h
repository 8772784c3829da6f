#pragma once
#include "os/profile.h"

namespace kelvra::win32 {

class Win32Profile final : public os::IProfile {
  public:
    std::uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                          const wchar_t* defaultText, std::span<wchar_t> buffer,
                                          std::wstring_view path) override;
    std::uint32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                       std::int32_t defaultValue, std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSection(std::wstring_view section, std::span<wchar_t> buffer,
                                           std::wstring_view path) override;
};

}  // namespace kelvra::win32
