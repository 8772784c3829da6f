#pragma once
// CONTRACT (being built): the port and memory I/O driver of one process.
#include <cstdint>
#include <string>

#include "hardware/wdm_driver.h"
#include "os/os.h"

namespace kelvra {

class IoDriver {
public:
    explicit IoDriver(os::Os& os);

    int DetectCpuVendor();
    int InitIoDriver(std::wstring& errorText);
    int InitMemMapDriver(std::wstring& errorText);
    int ReadIo(std::uint32_t port, std::uint8_t& value, std::wstring& errorText);
    int WriteIo(std::uint8_t value, std::uint32_t port, std::wstring& errorText);
    int MemMapCopy(std::uint32_t physicalAddress, std::uint8_t* value,
                   std::uint32_t& bytesReturned, std::wstring& errorText);

    int g_bIntelCpu = 1;
    CWdmDriver g_wdmDriver;

private:
    os::Os& os_;
};

}  // namespace kelvra
