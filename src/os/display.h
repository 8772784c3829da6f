#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::os {

inline constexpr std::uint32_t kDisplayDeviceActive = 0x1;
inline constexpr std::uint32_t kDisplayDeviceMirroringDriver = 0x8;
inline constexpr std::uint32_t kDisplayDevicePrimaryDevice = 0x4;
inline constexpr std::uint32_t kEnumCurrentSettings = 0xFFFFFFFF;
inline constexpr std::uint32_t kCdsUpdateRegistry = 0x1;
inline constexpr std::uint32_t kCdsTest = 0x2;
inline constexpr std::int32_t kDispChangeSuccessful = 0;
inline constexpr std::int32_t kDispChangeFailed = -1;
inline constexpr std::int32_t kDispChangeBadMode = -2;

inline constexpr std::uint32_t kDmdoDefault = 0;
inline constexpr std::uint32_t kDmdo90 = 1;
inline constexpr std::uint32_t kDmdo180 = 2;
inline constexpr std::uint32_t kDmdo270 = 3;

struct DisplayDevice {
    std::wstring deviceName;
    std::wstring deviceString;
    std::uint32_t stateFlags = 0;
};

// A display mode. `platformRecord` is the backend's own copy of the whole mode record as the
// query returned it; a change hands it back with only the named fields replaced, so every
// other field is passed on as it was read.
struct DisplayMode {
    std::uint32_t pelsWidth = 0;
    std::uint32_t pelsHeight = 0;
    std::uint32_t displayOrientation = 0;
    std::uint32_t bitsPerPel = 0;
    std::uint32_t displayFrequency = 0;
    std::uint32_t fields = 0;
    std::int32_t positionX = 0;
    std::int32_t positionY = 0;
    std::vector<std::byte> platformRecord;
};

class IDisplaySettings {
  public:
    virtual ~IDisplaySettings() = default;
    // With no device: the adapter of that index; with an adapter name: its monitor of that index.
    virtual bool EnumDisplayDevices(std::optional<std::wstring_view> device, std::uint32_t index,
                                    DisplayDevice& out) = 0;
    // An empty device name stands for the current display.
    virtual bool EnumDisplaySettings(std::wstring_view device, std::uint32_t modeNumber,
                                     DisplayMode& out) = 0;
    virtual std::int32_t ChangeDisplaySettingsEx(std::wstring_view device, const DisplayMode& mode,
                                                 std::uint32_t flags) = 0;
};

}  // namespace kelvra::os
