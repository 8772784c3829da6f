#pragma once
// The port and memory I/O driver of one process: chooses the kernel driver by processor vendor
// and Windows bitness, opens it, and sends the port and physical-memory requests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "hardware/wdm_driver.h"
#include "os/os.h"

namespace kelvra {

class IoDriver {
  public:
    explicit IoDriver(os::Os& os);

    // Sets cpuIsIntel from the processor's vendor text and returns it.
    int DetectCpuVendor();
    // Open the port I/O driver or the memory-map driver ("Init driver ERR: ..." on failure).
    Outcome<void> InitIoDriver();
    Outcome<void> InitMemMapDriver();
    // One byte of a processor I/O port; a failure carries the request's system code.
    Outcome<std::uint8_t> ReadIo(std::uint32_t port);
    Outcome<void> WriteIo(std::uint8_t value, std::uint32_t port);
    // One byte of physical memory, stored by the driver at `value`; the success carries the
    // count of bytes the driver returned. In a 64-bit process `value` must lie below 4 GiB
    // (os::IMemory::AllocateBelow4GiB), as the driver takes a 32-bit address.
    Outcome<std::uint32_t> MemMapCopy(std::uint32_t physicalAddress, std::uint8_t* value);

    // The service names of every driver configuration, as InitIoDriver and InitMemMapDriver
    // would create them.
    static std::vector<std::wstring> AllServiceNames();

    int cpuIsIntel = 1;
    WdmDriver wdmDriver;

  private:
    struct DriverConfiguration {
        const wchar_t* devicePath;
        const wchar_t* fileName;
        const wchar_t* serviceName;
    };
    static const DriverConfiguration kPortDriver32;
    static const DriverConfiguration kPortDriver64;
    static const DriverConfiguration kMemMapDriver32;
    static const DriverConfiguration kMemMapDriver64;

    Outcome<void> InitDriver(const DriverConfiguration& for32BitWindows,
                             const DriverConfiguration& for64BitWindows);
    bool Runs64BitWindows();
    const std::wstring& ApplicationDirectory();

    os::Os& os_;
    std::optional<std::wstring> applicationDirectory_;
    // Which memory copy record the open driver takes; chosen with the driver.
    bool memoryCopyFor64BitWindows_ = false;
};

}  // namespace kelvra
