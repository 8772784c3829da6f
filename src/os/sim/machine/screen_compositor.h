#pragma once
// The virtual screen as the user would see it: the desktop background with every visible
// window's own surface at its position, bottom to top, each blended with its layered alpha.
#include <cstdint>
#include <memory>
#include <span>

#include "os/sim/machine/cairo_surface.h"

namespace kelvra::sim {

// The plain desktop: a dark slate blue.
inline constexpr std::uint32_t kDesktopBackground = 0xFF284058;

struct ScreenLayer {
    std::shared_ptr<CairoSurface> surface;
    int x = 0;  // the window's rectangle on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint8_t alpha = 255;
};

// `layers` lie bottom first. The screen is composed into `kept` when it has the size and nobody
// else holds it any more (a full screen of 8K is 133 MB to allocate and clear), else into a new
// surface, which `kept` then holds.
std::shared_ptr<CairoSurface> ComposeScreen(std::shared_ptr<CairoSurface>& kept, int width,
                                            int height, std::span<const ScreenLayer> layers);

}  // namespace kelvra::sim
