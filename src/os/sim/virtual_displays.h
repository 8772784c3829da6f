/*
 * Answers display calls as a machine without displays would: both enumerations stop at the first
 * index and every mode change is refused.
 */
#pragma once
// PROVISIONAL: the virtual hardware behind this interface is being built.
#include "os/display.h"
#include "os/sim/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

class VirtualDisplays final : public os::IDisplaySettings {
public:
    explicit VirtualDisplays(VirtualMachine& machine) : machine_(machine) {}
    // The output structure is not written, so callers must not read it after false.
    bool EnumDisplayDevices(std::optional<std::wstring_view>, std::uint32_t, os::DisplayDevice&) override { return false; }
    bool EnumDisplaySettings(std::wstring_view, std::uint32_t, os::DisplayMode&) override { return false; }
    std::int32_t ChangeDisplaySettingsEx(std::wstring_view, const os::DisplayMode&, std::uint32_t) override { return os::kDispChangeFailed; }

private:
    [[maybe_unused]] VirtualMachine& machine_;
};

}  // namespace kelvra::sim
