/*
 * Declares the display service, which keeps no state: what a mode change needs from an earlier
 * query travels inside the DisplayMode.
 */
#pragma once
#include "os/display.h"

namespace kelvra::win32 {

class Win32DisplaySettings final : public os::IDisplaySettings {
  public:
    bool EnumDisplayDevices(std::optional<std::wstring_view> device, std::uint32_t index,
                            os::DisplayDevice& out) override;
    // False leaves out unchanged; a modeNumber past the last mode ends a listing this way.
    bool EnumDisplaySettings(std::wstring_view device, std::uint32_t modeNumber,
                             os::DisplayMode& out) override;
    std::int32_t ChangeDisplaySettingsEx(std::wstring_view device, const os::DisplayMode& mode,
                                         std::uint32_t flags) override;
};

}  // namespace kelvra::win32
