/*
 * Simulates the device files of a few drivers that give programs access to ports and physical
 * memory. A caller first opens a device path, which works only while the matching driver service
 * runs, then sends control requests through the handle. The handle leads to the driver's table
 * entry, which decides whether a request goes to the port or the memory handler. Opens and
 * requests are logged before faults or checks apply, so failed attempts show up as well.
 */
#include "os/sim/machine/virtual_driver_devices.h"

#include <algorithm>
#include <cstring>

#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

// One table entry: the paths that open the driver and the requests it answers. Paths must be upper
// case because CreateFile compares them exactly with an upper-cased request.
struct VirtualDriverDevices::Driver {
    const wchar_t* imageFileName;
    std::vector<std::wstring> devicePaths;  // upper case
    bool servesPorts;
    std::uint32_t memoryCopyCode;  // 0: no memory copies
};

namespace {

// The lowest byte comes first: 78 03 00 00 reads as 0x378. There is no bounds check, so callers
// must make sure that four bytes follow the offset.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

}  // namespace

// The table is built once and must stay unchanged, because open handles store the addresses of its
// entries.
const std::vector<VirtualDriverDevices::Driver>& VirtualDriverDevices::KnownDrivers() {
    static const std::vector<Driver> drivers{
        {L"GenPort.sys", {L"\\\\.\\GPDDEV"}, true, 0},
        {L"MemMap.sys", {L"\\\\.\\MEMMAP"}, false, kMemoryCopyCode32BitWindows},
        {L"ZTRKDrv.sys", {L"\\\\.\\ZTRKRWA", L"\\\\.\\ZTRKMEM"}, true, kMemoryCopyCode64BitWindows},
    };
    return drivers;
}

// Open handles and the handle counter are kept, so a test can clear the logs between steps without
// reopening devices.
void VirtualDriverDevices::ClearLogs() {
    createFileCalls_.clear();
    requests_.clear();
}

os::Result<os::Handle> VirtualDriverDevices::CreateFile(std::wstring_view path, std::uint32_t,
                                                        std::uint32_t, std::uint32_t,
                                                        std::uint32_t) {
    createFileCalls_.emplace_back(path);
    if (auto error = machine_.faults().Take("CreateFileW"))
        return {os::kInvalidHandle, *error};
    const std::wstring wanted = UpperCase(path);
    for (const Driver& driver : KnownDrivers()) {
        const bool offersPath = std::find(driver.devicePaths.begin(), driver.devicePaths.end(),
                                          wanted) != driver.devicePaths.end();
        // A known path whose driver is not running ends in the same file-not-found error as an
        // unknown path. The service is checked only here, not on later requests.
        if (offersPath && machine_.serviceManager().IsDriverRunning(driver.imageFileName)) {
            const os::Handle handle = nextHandle_;
            // Closing a handle does not step this back, so a stale handle does not come to mean a
            // newer device.
            nextHandle_ += 4;
            handles_[handle] = &driver;
            return {handle, os::error::kSuccess};
        }
    }
    return {os::kInvalidHandle, os::error::kFileNotFound};
}

os::Result<std::uint32_t> VirtualDriverDevices::DeviceIoControl(os::Handle device,
                                                                std::uint32_t controlCode,
                                                                std::span<const std::uint8_t> input,
                                                                std::span<std::uint8_t> output) {
    // The input is copied because the caller's buffer may change later; of the output only the
    // size is kept.
    requests_.push_back({device, controlCode, std::vector<std::uint8_t>(input.begin(), input.end()),
                         output.size()});
    if (auto error = machine_.faults().Take("DeviceIoControl"))
        return {0, *error};
    auto it = handles_.find(device);
    if (it == handles_.end())
        return {0, os::error::kInvalidHandle};
    const Driver& driver = *it->second;

    if (driver.servesPorts && controlCode == kPortReadCode)
        return PortRead(input, output);
    if (driver.servesPorts && controlCode == kPortWriteCode)
        return PortWrite(input, output);
    if (driver.memoryCopyCode != 0 && controlCode == driver.memoryCopyCode) {
        // The record starts with a pointer-sized reserved field of the driver's own width.
        return controlCode == kMemoryCopyCode32BitWindows ? MemoryCopy(16, 4, input, output)
                                                          : MemoryCopy(20, 8, input, output);
    }
    // Codes the opened driver does not serve end here, such as a port read sent to MemMap.sys.
    return {0, os::error::kInvalidParameter};
}

// Closing an unknown handle does nothing; requests on a closed one get the invalid-handle error.
void VirtualDriverDevices::CloseHandle(os::Handle device) {
    handles_.erase(device);
}

// The input is exactly a four-byte port number. Only the first output byte is written, however
// large the buffer, and the result 1 is the count of bytes returned.
os::Result<std::uint32_t> VirtualDriverDevices::PortRead(std::span<const std::uint8_t> input,
                                                         std::span<std::uint8_t> output) {
    if (input.size() != 4 || output.empty())
        return {0, os::error::kInvalidParameter};
    output[0] = machine_.ioSpace().In(LittleEndian32(input, 0));
    return {1, os::error::kSuccess};
}

// Four bytes of port and one of data: 78 03 00 00 41 writes 0x41 to port 0x378. The output must be
// empty, hence the count 0.
os::Result<std::uint32_t> VirtualDriverDevices::PortWrite(std::span<const std::uint8_t> input,
                                                          std::span<std::uint8_t> output) {
    if (input.size() != 5 || !output.empty())
        return {0, os::error::kInvalidParameter};
    machine_.ioSpace().Out(LittleEndian32(input, 0), input[4]);
    return {0, os::error::kSuccess};
}

// After the reserved field come three 32-bit values: physical address, destination and count. An
// 8-byte field puts them at 8, 12 and 16, making 20 bytes; a 4-byte field makes 16.
os::Result<std::uint32_t> VirtualDriverDevices::MemoryCopy(std::size_t recordSize,
                                                           std::size_t fieldsAt,
                                                           std::span<const std::uint8_t> input,
                                                           std::span<std::uint8_t> output) {
    if (input.size() != recordSize || output.size() != recordSize) {
        return {0, os::error::kInvalidParameter};
    }
    // Input and output may be the same buffer: take the record before answering.
    const std::vector<std::uint8_t> record(input.begin(), input.end());
    const std::uint32_t physicalAddress = LittleEndian32(record, fieldsAt);
    const std::uint32_t destination = LittleEndian32(record, fieldsAt + 4);
    const std::uint32_t count = LittleEndian32(record, fieldsAt + 8);
    // The destination is used below as a real pointer in this process, so the whole range must lie
    // in the low memory block before a byte is written.
    if (count == 0 || !machine_.lowMemory().Contains(destination, count)) {
        return {0, os::error::kInvalidParameter};
    }
    auto* target = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(destination));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Widening before the addition keeps a range that crosses 4 GB from wrapping: 0xFFFFFFFF
        // plus 1 reads 0x100000000, not 0.
        target[i] = machine_.physicalMemory().Byte(std::uint64_t{physicalAddress} + i);
    }
    // The answer is the unchanged request record, and the returned size is the record's. The
    // copied bytes themselves arrive only at the destination address.
    std::memcpy(output.data(), record.data(), recordSize);
    return {static_cast<std::uint32_t>(recordSize), os::error::kSuccess};
}

}  // namespace kelvra::sim
