/*
 * Stands in for a machine on which no driver device can be opened.
 */
#pragma once
// PROVISIONAL: the virtual driver devices are being built.
#include "os/device_io.h"

namespace kelvra::sim {

class VirtualMachine;

class VirtualDriverDevices final : public os::IDeviceIo {
public:
    explicit VirtualDriverDevices(VirtualMachine& machine) : machine_(machine) {}
    // Every path is reported as not found, so callers never get a usable handle from here.
    os::Result<os::Handle> CreateFile(std::wstring_view, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return {os::kInvalidHandle, os::error::kFileNotFound}; }
    // Fails for any handle with 0 bytes returned, leaving the output buffer as it was.
    os::Result<std::uint32_t> DeviceIoControl(os::Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>) override { return {0, os::error::kInvalidHandle}; }
    void CloseHandle(os::Handle) override {}

private:
    [[maybe_unused]] VirtualMachine& machine_;
};

}  // namespace kelvra::sim
