#pragma once
// PROVISIONAL: the virtual hardware behind this interface is being built.
#include "os/registry.h"
#include "os/sim/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

class VirtualRegistry final : public os::IRegistry {
public:
    explicit VirtualRegistry(VirtualMachine& machine) : machine_(machine) {}
    os::Result<os::RegistryKey> OpenKey(os::RegistryKey, std::wstring_view, std::uint32_t) override { return {0, os::error::kFileNotFound}; }
    os::Result<std::wstring> QueryStringValue(os::RegistryKey, std::wstring_view, std::uint32_t) override { return {{}, os::error::kFileNotFound}; }
    void CloseKey(os::RegistryKey) override {}

private:
    [[maybe_unused]] VirtualMachine& machine_;
};

}  // namespace kelvra::sim
