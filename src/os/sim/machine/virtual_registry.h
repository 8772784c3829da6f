#pragma once
// The virtual machine's registry under HKEY_LOCAL_MACHINE: keys holding string and DWORD values.
// It starts empty; the machine side sets, changes or removes values and keys, and the service
// control manager keeps one key per service.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "os/registry.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

class VirtualRegistry final : public os::IRegistry {
  public:
    static constexpr const wchar_t* kProcessorKey =
        L"Hardware\\Description\\System\\CentralProcessor\\0";

    explicit VirtualRegistry(VirtualMachine& machine) : machine_(machine) {}

    // Machine side; key paths are below HKEY_LOCAL_MACHINE.
    void SetStringValue(std::wstring_view key, std::wstring_view name, std::wstring_view text);
    void CreateKey(std::wstring_view key);
    bool HasKey(std::wstring_view key) const;
    // The DWORD value, if the key holds one of that name.
    std::optional<std::uint32_t> DwordValue(std::wstring_view key, std::wstring_view name) const;
    void DeleteValue(std::wstring_view key, std::wstring_view name);
    void DeleteKey(std::wstring_view key);
    std::size_t openKeyCount() const { return openKeys_.size(); }

    // IRegistry
    os::Result<os::RegistryKey> OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                        std::uint32_t access) override;
    os::Result<std::wstring> QueryStringValue(os::RegistryKey key, std::wstring_view name,
                                              std::uint32_t bufferBytes) override;
    os::Result<std::uint32_t> QueryDwordValue(os::RegistryKey key, std::wstring_view name) override;
    os::SystemError SetDwordValue(os::RegistryKey key, std::wstring_view name,
                                  std::uint32_t value) override;
    void CloseKey(os::RegistryKey key) override;

  private:
    struct Value {
        bool isDword = false;
        std::wstring text;
        std::uint32_t dword = 0;
    };
    struct OpenKeyEntry {
        std::wstring path;
        std::uint32_t access = 0;
    };
    // The values of an open key; null when the handle is unknown or the key was deleted
    // meanwhile (the error is left in `error`).
    std::map<std::wstring, Value>* ValuesOf(os::RegistryKey key, os::SystemError& error);

    VirtualMachine& machine_;
    // Upper-case key path → upper-case value name → value.
    std::map<std::wstring, std::map<std::wstring, Value>> keys_;
    std::map<os::RegistryKey, OpenKeyEntry> openKeys_;
    os::RegistryKey nextKey_ = 0x2A0;
};

}  // namespace kelvra::sim
