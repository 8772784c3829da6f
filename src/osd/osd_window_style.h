#pragma once
// Both OSD windows: pop-up and visible, layered, tool windows (no task-bar entry), transparent
// to the mouse.
#include <cstdint>

#include "os/windows.h"

namespace kelvra {

inline constexpr std::uint32_t kWsExTransparent = 0x00000020;
inline constexpr std::uint32_t kOsdWindowStyle = os::kWsPopup | os::kWsVisible;
inline constexpr std::uint32_t kOsdWindowExStyle =
    os::kWsExLayered | os::kWsExToolWindow | kWsExTransparent;

}  // namespace kelvra
