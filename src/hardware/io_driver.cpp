#include "hardware/io_driver.h"

#include <array>
#include <span>

#include "base/format_text.h"

namespace kelvra {

namespace {

// Control codes: device type, function and access as the drivers define them, buffered transfer.
constexpr std::uint32_t kPortReadCode = 0x9C416400;   // type 0x9C41, function 0x900, read
constexpr std::uint32_t kPortWriteCode = 0x9C41A440;  // type 0x9C41, function 0x910, write
constexpr std::uint32_t kMemoryCopyCode32BitWindows = 0x222000;    // type 0x22, function 0x800
constexpr std::uint32_t kMemoryCopyCode64BitWindows = 0x9C423C00;  // type 0x9C42, function 0xF00

constexpr std::uint32_t kVendorBufferBytes = 512;
constexpr std::uint64_t kLargest32BitAddress = 0xFFFFFFFFull;

void PutLittleEndian32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

IoDriver::IoDriver(os::Os& os) : wdmDriver(os), os_(os) {}

int IoDriver::DetectCpuVendor() {
    const os::Result<os::RegistryKey> key = os_.registry.OpenKey(
        os::kHkeyLocalMachine, L"Hardware\\Description\\System\\CentralProcessor\\0", os::kKeyRead);
    if (!key.ok())
        return cpuIsIntel;
    const os::Result<std::wstring> vendor =
        os_.registry.QueryStringValue(key.value, L"VendorIdentifier", kVendorBufferBytes);
    os_.registry.CloseKey(key.value);
    if (!vendor.ok())
        return cpuIsIntel;

    // "AuthenticAMD" / "GenuineIntel"; AMD is looked for first.
    if (vendor.value.find(L"AMD") != std::wstring::npos) {
        cpuIsIntel = 0;
    } else if (vendor.value.find(L"Intel") != std::wstring::npos) {
        cpuIsIntel = 1;
    }
    return cpuIsIntel;
}

// The driver configurations: port I/O and memory map, each for 32-bit and 64-bit Windows.
const IoDriver::DriverConfiguration IoDriver::kPortDriver32{L"\\\\.\\GpdDev", L"GenPort.sys",
                                                            L"genport"};
const IoDriver::DriverConfiguration IoDriver::kPortDriver64{L"\\\\.\\ZTRKRwa", L"ZTRKDrv.sys",
                                                            L"ZTRKRwa"};
const IoDriver::DriverConfiguration IoDriver::kMemMapDriver32{L"\\\\.\\MemMap", L"MemMap.sys",
                                                              L"MemMap"};
const IoDriver::DriverConfiguration IoDriver::kMemMapDriver64{L"\\\\.\\ZTRKMem", L"ZTRKDrv.sys",
                                                              L"ZTRKMem"};

std::vector<std::wstring> IoDriver::AllServiceNames() {
    return {kPortDriver32.serviceName, kPortDriver64.serviceName, kMemMapDriver32.serviceName,
            kMemMapDriver64.serviceName};
}

Outcome<void> IoDriver::InitIoDriver() {
    return InitDriver(kPortDriver32, kPortDriver64);
}

Outcome<void> IoDriver::InitMemMapDriver() {
    return InitDriver(kMemMapDriver32, kMemMapDriver64);
}

Outcome<void> IoDriver::InitDriver(const DriverConfiguration& for32BitWindows,
                                   const DriverConfiguration& for64BitWindows) {
    const bool windows64 = Runs64BitWindows();
    const DriverConfiguration& chosen = windows64 ? for64BitWindows : for32BitWindows;
    memoryCopyFor64BitWindows_ = windows64;

    const std::wstring driverPath = ApplicationDirectory() + chosen.fileName;
    const Outcome<void> opened =
        wdmDriver.OpenDevice(chosen.serviceName, chosen.devicePath, driverPath);
    if (!opened.ok())
        return Fail(Format(L"Init driver ERR: %s", opened.error()), opened.code());
    return {};
}

bool IoDriver::Runs64BitWindows() {
    const os::Result<bool> wow64 = os_.process.IsWow64Process();
    // IsWow64Process only tells a 32-bit process on 64-bit Windows apart: for a 64-bit build it
    // answers FALSE although Windows is 64-bit, and the 32-bit drivers do not load there. A 64-bit
    // process therefore always takes the 64-bit Windows drivers.
    return os_.process.Is64BitProcess() || (wow64.ok() && wow64.value);
}

const std::wstring& IoDriver::ApplicationDirectory() {
    if (!applicationDirectory_) {
        const std::wstring module = os_.process.GetModuleFileName();
        const std::size_t cut = module.find_last_of(L'\\');
        applicationDirectory_ = cut == std::wstring::npos ? L".\\" : module.substr(0, cut + 1);
    }
    return *applicationDirectory_;
}

Outcome<std::uint8_t> IoDriver::ReadIo(std::uint32_t port) {
    std::array<std::uint8_t, 4> request{};
    PutLittleEndian32(request, 0, port);
    std::array<std::uint8_t, 1> answer{};
    const os::Result<std::uint32_t> sent =
        os_.devices.DeviceIoControl(wdmDriver.deviceHandle, kPortReadCode, request, answer);
    if (!sent.ok())
        return Fail(Format(L"ReadIo ERR %lu", sent.error), sent.error);
    return answer[0];
}

Outcome<void> IoDriver::WriteIo(std::uint8_t value, std::uint32_t port) {
    std::array<std::uint8_t, 5> request{};
    PutLittleEndian32(request, 0, port);
    request[4] = value;
    const os::Result<std::uint32_t> sent = os_.devices.DeviceIoControl(
        wdmDriver.deviceHandle, kPortWriteCode, request, std::span<std::uint8_t>());
    if (!sent.ok())
        return Fail(Format(L"WriteIo ERR %lu", sent.error), sent.error);
    return {};
}

Outcome<std::uint32_t> IoDriver::MemMapCopy(std::uint32_t physicalAddress, std::uint8_t* value) {
    if (value == nullptr)
        return Fail(L"Invalid pOutBuf address or buffer size too small");
    // Both records carry the destination as a 32-bit address. A pointer that does not fit would
    // be cut and the driver would write the byte somewhere else in the process, so such a
    // destination is refused; 64-bit callers allocate theirs below 4 GiB.
    const auto destination = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
    if (destination > kLargest32BitAddress)
        return Fail(L"MemMapCopy: destination above 4 GiB");
    const auto destination32 = static_cast<std::uint32_t>(destination);
    constexpr std::uint32_t kByteCount = 1;

    // The reserved leading field is pointer-sized on the driver's side: 4 bytes on 32-bit
    // Windows, 8 on 64-bit Windows. It goes out as zero and is not read back.
    std::array<std::uint8_t, 20> record{};
    std::span<std::uint8_t> used;
    std::uint32_t code = 0;
    if (memoryCopyFor64BitWindows_) {
        used = std::span(record).first(20);
        PutLittleEndian32(used, 8, physicalAddress);
        PutLittleEndian32(used, 12, destination32);
        PutLittleEndian32(used, 16, kByteCount);
        code = kMemoryCopyCode64BitWindows;
    } else {
        used = std::span(record).first(16);
        PutLittleEndian32(used, 4, physicalAddress);
        PutLittleEndian32(used, 8, destination32);
        PutLittleEndian32(used, 12, kByteCount);
        code = kMemoryCopyCode32BitWindows;
    }

    const os::Result<std::uint32_t> sent =
        os_.devices.DeviceIoControl(wdmDriver.deviceHandle, code, used, used);
    if (!sent.ok())
        return Fail(Format(L"MemMapCopy ERR #%lu", sent.error), sent.error);
    return sent.value;
}

}  // namespace kelvra
