/*
 * Paints the layers in the order given onto one fresh surface with cairo, so a later layer covers
 * an earlier one where they overlap.
 */
#include "os/sim/machine/screen_compositor.h"

namespace kelvra::sim {

std::shared_ptr<CairoSurface> ComposeScreen(int width, int height,
                                            std::span<const ScreenLayer> layers) {
    std::shared_ptr<CairoSurface> screen = CairoSurface::Create(width, height, kDesktopBackground);
    cairo_t* cr = cairo_create(screen->get());
    for (const ScreenLayer& layer : layers) {
        if (layer.surface == nullptr || layer.width <= 0 || layer.height <= 0)
            continue;
        cairo_surface_flush(layer.surface->get());
        cairo_save(cr);
        // The clip keeps a surface larger than its window's rectangle from spilling out; without
        // the save and restore, each clip would narrow the next.
        cairo_rectangle(cr, layer.x, layer.y, layer.width, layer.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, layer.surface->get(), layer.x, layer.y);
        cairo_paint_with_alpha(cr, layer.alpha / 255.0);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return screen;
}

}  // namespace kelvra::sim
