#pragma once
// The devices of the virtual machine's kernel I/O drivers. A device exists while the service
// loading its driver file runs: "GenPort.sys" offers \\.\GpdDev for port requests, "MemMap.sys"
// \\.\MemMap for memory copies with the 16-byte record, and the 64-bit "ZTRKDrv.sys" both kinds
// (memory copies with the 20-byte record) on \\.\ZTRKRwa and \\.\ZTRKMem. Requests are checked
// as a driver checks them: a code the driver does not serve or a buffer of the wrong length
// fails with 87, and a memory copy writes only into memory handed out below 4 GiB.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/device_io.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

struct DeviceRequest {
    os::Handle device = 0;
    std::uint32_t controlCode = 0;
    std::vector<std::uint8_t> input;
    std::size_t outputSize = 0;
};

class VirtualDriverDevices final : public os::IDeviceIo {
  public:
    static constexpr std::uint32_t kPortReadCode = 0x9C416400;
    static constexpr std::uint32_t kPortWriteCode = 0x9C41A440;
    static constexpr std::uint32_t kMemoryCopyCode32BitWindows = 0x222000;
    static constexpr std::uint32_t kMemoryCopyCode64BitWindows = 0x9C423C00;

    explicit VirtualDriverDevices(VirtualMachine& machine) : machine_(machine) {}

    // Every CreateFileW path, in order, and every DeviceIoControl call as it came in.
    const std::vector<std::wstring>& createFileCalls() const { return createFileCalls_; }
    const std::vector<DeviceRequest>& requests() const { return requests_; }
    void ClearLogs();
    std::size_t openHandleCount() const { return handles_.size(); }

    // IDeviceIo
    os::Result<os::Handle> CreateFile(std::wstring_view path, std::uint32_t access,
                                      std::uint32_t share, std::uint32_t disposition,
                                      std::uint32_t flags) override;
    os::Result<std::uint32_t> DeviceIoControl(os::Handle device, std::uint32_t controlCode,
                                              std::span<const std::uint8_t> input,
                                              std::span<std::uint8_t> output) override;
    void CloseHandle(os::Handle device) override;

  private:
    struct Driver;
    static const std::vector<Driver>& KnownDrivers();

    os::Result<std::uint32_t> PortRead(std::span<const std::uint8_t> input,
                                       std::span<std::uint8_t> output);
    os::Result<std::uint32_t> PortWrite(std::span<const std::uint8_t> input,
                                        std::span<std::uint8_t> output);
    os::Result<std::uint32_t> MemoryCopy(std::size_t recordSize, std::size_t fieldsAt,
                                         std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output);

    VirtualMachine& machine_;
    std::map<os::Handle, const Driver*> handles_;
    os::Handle nextHandle_ = 0xD000;
    std::vector<std::wstring> createFileCalls_;
    std::vector<DeviceRequest> requests_;
};

}  // namespace kelvra::sim
