#pragma once
#include <mutex>
#include <set>

#include "os/device_io.h"

namespace kelvra::win32 {

class Win32DeviceIo final : public os::IDeviceIo {
  public:
    os::Result<os::Handle> CreateFile(std::wstring_view path, std::uint32_t access,
                                      std::uint32_t share, std::uint32_t disposition,
                                      std::uint32_t flags) override;
    os::Result<std::uint32_t> DeviceIoControl(os::Handle device, std::uint32_t controlCode,
                                              std::span<const std::uint8_t> input,
                                              std::span<std::uint8_t> output) override;
    void CloseHandle(os::Handle device) override;

  private:
    bool IsOverlapped(os::Handle device);

    // Devices opened for overlapped I/O. A request without its own completion record on such a
    // handle would share the file object's completion signal with every concurrent request on
    // the handle, and a request the driver leaves pending would write into the caller's buffers
    // after the call had returned; those devices get one completion record per request.
    std::mutex overlappedGuard_;
    std::set<os::Handle> overlappedDevices_;
};

}  // namespace kelvra::win32
