/*
 * Composes the virtual screen with cairo, on the surface kept from the last call or on a new one,
 * and records the rectangles it paints so that the next call can turn just those back into
 * desktop.
 */
#include "os/sim/machine/screen_compositor.h"

#include <algorithm>

namespace kelvra::sim {

std::shared_ptr<CairoSurface> ComposeScreen(ComposedScreen& last, int width, int height,
                                            std::span<const ScreenLayer> layers) {
    std::shared_ptr<CairoSurface>& kept = last.surface;
    // A count of 1 means that only `last` holds the surface; a caller still holding an earlier
    // screen would otherwise see it change. Sizes below 1 are compared as 1.
    const bool reusable = kept != nullptr && kept.use_count() == 1 &&
                          kept->width() == std::max(width, 1) &&
                          kept->height() == std::max(height, 1);
    if (reusable) {
        cairo_t* background = cairo_create(kept->get());
        cairo_set_operator(background, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(background, ((kDesktopBackground >> 16) & 0xFF) / 255.0,
                             ((kDesktopBackground >> 8) & 0xFF) / 255.0,
                             (kDesktopBackground & 0xFF) / 255.0);
        for (const ScreenLayer& covered : last.covered)
            cairo_rectangle(background, covered.x, covered.y, covered.width, covered.height);
        // The rectangles form one path; cairo's default winding rule also fills where they
        // overlap.
        cairo_fill(background);
        cairo_destroy(background);
    } else {
        kept = CairoSurface::Create(width, height, kDesktopBackground);
    }
    last.covered.clear();
    std::shared_ptr<CairoSurface> screen = kept;
    cairo_t* cr = cairo_create(screen->get());
    for (const ScreenLayer& layer : layers) {
        if (layer.surface == nullptr || layer.width <= 0 || layer.height <= 0)
            continue;
        // Recorded without its surface, so that `last` keeps no window's surface alive.
        last.covered.push_back({nullptr, layer.x, layer.y, layer.width, layer.height, 0});
        cairo_surface_flush(layer.surface->get());
        cairo_save(cr);
        cairo_rectangle(cr, layer.x, layer.y, layer.width, layer.height);
        // Keeps the painting within the recorded rectangle. Clips only ever shrink, so without the
        // restore below the next layer would be cut to this one too.
        cairo_clip(cr);
        cairo_set_source_surface(cr, layer.surface->get(), layer.x, layer.y);
        cairo_paint_with_alpha(cr, layer.alpha / 255.0);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(screen->get());
    return screen;
}

}  // namespace kelvra::sim
