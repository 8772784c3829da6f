#pragma once
// The INI profile reads over the virtual file system, following Windows' own parsing rules.
#include "os/profile.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_file_system.h"

namespace kelvra::sim {

class SimProfile final : public os::IProfile {
  public:
    SimProfile(const VirtualFileSystem& files, FaultInjector& faults)
        : files_(files), faults_(faults) {}
    std::uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                          const wchar_t* defaultText, std::span<wchar_t> buffer,
                                          std::wstring_view path) override;
    std::uint32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                       std::int32_t defaultValue, std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSection(std::wstring_view section, std::span<wchar_t> buffer,
                                           std::wstring_view path) override;

  private:
    const VirtualFileSystem& files_;
    FaultInjector& faults_;
};

}  // namespace kelvra::sim
