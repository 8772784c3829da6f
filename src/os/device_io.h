#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileFlagOverlapped = 0x40000000;

// Device files and their I/O control requests.
class IDeviceIo {
  public:
    virtual ~IDeviceIo() = default;
    // kInvalidHandle in `value` on failure.
    virtual Result<Handle> CreateFile(std::wstring_view path, std::uint32_t access,
                                      std::uint32_t share, std::uint32_t disposition,
                                      std::uint32_t flags) = 0;
    // A synchronous request; `value` is the count of bytes the driver returned. Input and output
    // may be the same memory.
    virtual Result<std::uint32_t> DeviceIoControl(Handle device, std::uint32_t controlCode,
                                                  std::span<const std::uint8_t> input,
                                                  std::span<std::uint8_t> output) = 0;
    virtual void CloseHandle(Handle device) = 0;
};

}  // namespace kelvra::os
