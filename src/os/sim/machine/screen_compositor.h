#pragma once
// The virtual screen as the user would see it: the desktop background with every visible
// window's own surface at its position, bottom to top, each blended with its layered alpha.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// The screen as last composed, and the rectangles its windows covered.
struct ComposedScreen {
    std::shared_ptr<CairoSurface> surface;
    std::vector<ScreenLayer> covered;
};

// `layers` lie bottom first. The screen is composed into the last one's surface when it has the
// size and nobody holds it any more: only what its windows covered is desktop again before the
// windows are drawn (a whole 8K screen is 133 MB to allocate and clear). Otherwise it is composed
// into a new surface, which `last` then keeps.
std::shared_ptr<CairoSurface> ComposeScreen(ComposedScreen& last, int width, int height,
                                            std::span<const ScreenLayer> layers);

}  // namespace kelvra::sim
