#pragma once
// The composed screen as a BMP file for the page: an opaque 32-bit surface is already laid out
// as a top-down BMP's pixels (blue, green, red, then a byte the browser ignores), so encoding is
// a copy, where PNG's compression of a full-HD screen costs a large part of a frame's time.
#include <string>

#include "os/sim/cairo_surface.h"

namespace kelvra::simrun {

std::string EncodeBmp(const sim::CairoSurface& surface);

}  // namespace kelvra::simrun
