#pragma once
// Both OSD windows: pop-up and visible, layered, tool windows (no task-bar entry), transparent
// to the mouse.
#include <cstdint>
#include <string>
#include <utility>

#include "os/windows.h"

namespace kelvra {

inline constexpr std::uint32_t kWsExTransparent = 0x00000020;
inline constexpr std::uint32_t kOsdWindowStyle = os::kWsPopup | os::kWsVisible;
inline constexpr std::uint32_t kOsdWindowExStyle =
    os::kWsExLayered | os::kWsExToolWindow | kWsExTransparent;

// An OSD window as first created at a layout's place: from (x, y) to (x + width - 1,
// y + height - 1), one pixel short each way until the first layout with move.
template <typename Layout>
os::WindowSpec OsdWindowSpec(std::wstring kind, const Layout& layout,
                             os::WindowProcedure procedure) {
    os::WindowSpec spec;
    spec.kind = std::move(kind);
    spec.style = kOsdWindowStyle;
    spec.exStyle = kOsdWindowExStyle;
    spec.x = layout.screenX;
    spec.y = layout.screenY;
    spec.width = layout.windowWidth - 1;
    spec.height = layout.windowHeight - 1;
    spec.procedure = std::move(procedure);
    return spec;
}

}  // namespace kelvra
