#pragma once
// The composed screen for the page, as runs of equal pixels: the desktop is one colour and the
// OSD windows are small, so a frame of a full-HD screen is a few kilobytes that the page expands
// straight into its canvas, where an image file would cost a compression on this side or a
// decode of megabytes on the page's.
//
// Layout, every field a little-endian 32-bit word: width, height, then per run its length in
// pixels and its colour as the canvas stores it (red in the low byte, then green, blue, alpha).
#include <string>

#include "os/sim/machine/cairo_surface.h"

namespace kelvra::simrun {

std::string EncodeScreenRuns(const sim::CairoSurface& surface);

}  // namespace kelvra::simrun
