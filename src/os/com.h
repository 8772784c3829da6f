#pragma once
// COM as the platform services use it: result codes, interface and event-context GUIDs, texts
// allocated for COM calls, and the calling thread's last error. Joining and leaving the
// multithreaded apartment is in os/runtime.h.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/result.h"
#include "os/runtime.h"

namespace kelvra::os {

// Result codes (HRESULT): negative is a failure; WMI also returns positive status codes. S_OK,
// S_FALSE and CO_E_NOTINITIALIZED are in os/runtime.h.
namespace hresult {
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
}  // namespace hresult

// A value with the result code of the call that produced it; `value` is empty unless the call
// succeeded.
template <typename T>
struct HrResult {
    T value{};
    HResult hr = hresult::kOk;
};

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// GUID_NULL: the empty event context.
inline constexpr Guid kGuidNull{};

// The interfaces the system's own COM objects answer for.
inline constexpr Guid kIidIUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid kIidIWbemObjectSink{
    0x7C857801, 0x7381, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr Guid kIidIAudioEndpointVolumeCallback{
    0x657804FA, 0xD6AD, 0x4496, {0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F, 0x89}};

// A text allocated by the system for COM calls (SysAllocString); freed with the object
// (SysFreeString).
class ISysString {
  public:
    virtual ~ISysString() = default;
    virtual std::wstring_view Text() const = 0;
};

class ICom {
  public:
    virtual ~ICom() = default;
    // SysAllocString: null when the text cannot be allocated.
    virtual std::unique_ptr<ISysString> SysAllocString(std::wstring_view text) = 0;
    virtual HrResult<Guid> CoCreateGuid() = 0;
    // The calling thread's last Win32 error code (GetLastError), which some failure texts show.
    virtual SystemError GetLastError() = 0;
};

}  // namespace kelvra::os
