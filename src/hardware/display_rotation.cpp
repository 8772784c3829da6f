#include "hardware/display_rotation.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/trace.h"

namespace kelvra {

namespace {

// The adapter to turn: the first whose first monitor is active and not a mirroring driver.
// The adapter's own state does not matter.
std::optional<std::wstring> FindTargetAdapter(os::IDisplaySettings& display) {
    for (std::uint32_t adapterIndex = 0;; ++adapterIndex) {
        os::DisplayDevice adapter;
        if (!display.EnumDisplayDevices(std::nullopt, adapterIndex, adapter))
            return std::nullopt;
        os::DisplayDevice monitor;
        if (!display.EnumDisplayDevices(adapter.deviceName, 0, monitor))
            continue;
        const bool active = (monitor.stateFlags & os::kDisplayDeviceActive) != 0;
        const bool mirroring = (monitor.stateFlags & os::kDisplayDeviceMirroringDriver) != 0;
        if (active && !mirroring)
            return adapter.deviceName;
    }
}

}  // namespace

int ChangeDisplaySetting(os::Os& os, std::uint32_t orientation) {
    const std::optional<std::wstring> target = FindTargetAdapter(os.display);
    if (!target)
        return 1;
    os::DisplayMode mode;
    if (!os.display.EnumDisplaySettings(*target, os::kEnumCurrentSettings, mode))
        return 1;

    // The resolution stays; only which side is the width changes.
    const std::uint32_t longSide = std::max(mode.pelsWidth, mode.pelsHeight);
    const std::uint32_t shortSide = std::min(mode.pelsWidth, mode.pelsHeight);
    if (orientation > os::kDmdo270)
        return 0;
    if (mode.displayOrientation == orientation)
        return 1;
    // Landscape orientations put the longer side across, portrait ones upright.
    const bool portrait = orientation == os::kDmdo90 || orientation == os::kDmdo270;
    mode.pelsWidth = portrait ? shortSide : longSide;
    mode.pelsHeight = portrait ? longSide : shortSide;
    mode.displayOrientation = orientation;

    if (os.display.ChangeDisplaySettingsEx(*target, mode, os::kCdsTest) !=
        os::kDispChangeSuccessful) {
        Trace(os.debug, L"(Flag: CDS_TEST)\n");
        return 1;
    }
    if (os.display.ChangeDisplaySettingsEx(*target, mode, os::kCdsUpdateRegistry) !=
        os::kDispChangeSuccessful) {
        Trace(os.debug, L"(Flag: CDS_UPDATEREGISTRY)\n");
    } else {
        Trace(os.debug, L"Rotate OK\n");
    }
    return 1;
}

}  // namespace kelvra
