#pragma once
// The virtual machine's registry under HKEY_LOCAL_MACHINE: keys holding string values. It starts
// empty; the machine side sets, changes or removes values and keys.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "os/registry.h"
#include "os/sim/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

class VirtualRegistry final : public os::IRegistry {
  public:
    static constexpr const wchar_t* kProcessorKey =
        L"Hardware\\Description\\System\\CentralProcessor\\0";

    explicit VirtualRegistry(VirtualMachine& machine) : machine_(machine) {}

    // Machine side; key paths are below HKEY_LOCAL_MACHINE.
    void SetStringValue(std::wstring_view key, std::wstring_view name, std::wstring_view text);
    void DeleteValue(std::wstring_view key, std::wstring_view name);
    void DeleteKey(std::wstring_view key);
    std::size_t openKeyCount() const { return openKeys_.size(); }

    // IRegistry
    os::Result<os::RegistryKey> OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                        std::uint32_t access) override;
    os::Result<std::wstring> QueryStringValue(os::RegistryKey key, std::wstring_view name,
                                              std::uint32_t bufferBytes) override;
    void CloseKey(os::RegistryKey key) override;

  private:
    VirtualMachine& machine_;
    // Upper-case key path → upper-case value name → text.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> keys_;
    std::map<os::RegistryKey, std::wstring> openKeys_;
    os::RegistryKey nextKey_ = 0x2A0;
};

}  // namespace kelvra::sim
