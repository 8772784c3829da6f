/*
 * Run-length encodes a surface in one pass over its rows. Pixels are compared as Cairo stores them
 * and a colour is converted only when its run is written. Runs carry on across row ends, so a
 * screen of one colour is a single run.
 */
#include "kelvra-sim/screen_runs.h"

#include <cstdint>
#include <cstring>

namespace kelvra::simrun {

namespace {
void PutWord(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Cairo's premultiplied 0xAARRGGBB as the canvas's straight red, green, blue, alpha bytes.
std::uint32_t CanvasColour(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    std::uint32_t red = (argb >> 16) & 0xFF;
    std::uint32_t green = (argb >> 8) & 0xFF;
    std::uint32_t blue = argb & 0xFF;
    // Alpha 0 would divide by zero, and 0xFF would change nothing. For 0x80400000, red becomes 64
    // * 255 / 128 = 127.
    if (alpha != 0 && alpha != 0xFF) {
        red = red * 0xFF / alpha;
        green = green * 0xFF / alpha;
        blue = blue * 0xFF / alpha;
    }
    return red | (green << 8) | (blue << 16) | (alpha << 24);
}
}  // namespace

std::string EncodeScreenRuns(const sim::CairoSurface& surface) {
    cairo_surface_t* image = surface.get();
    cairo_surface_flush(image);
    const int width = surface.width();
    const int height = surface.height();
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);

    std::string bytes;
    PutWord(bytes, static_cast<std::uint32_t>(width));
    PutWord(bytes, static_cast<std::uint32_t>(height));
    std::uint32_t runLength = 0;
    std::uint32_t runPixel = 0;
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = data + static_cast<std::size_t>(row) * stride;
        for (int column = 0; column < width; ++column) {
            std::uint32_t pixel;
            // Read as a native word, which is what the shifts in CanvasColour expect.
            std::memcpy(&pixel, line + static_cast<std::size_t>(column) * 4, sizeof pixel);
            // A length of 0 means no run is open yet, so the first pixel is not compared with
            // runPixel's initial value.
            if (runLength > 0 && pixel == runPixel) {
                ++runLength;
                continue;
            }
            if (runLength > 0) {
                PutWord(bytes, runLength);
                PutWord(bytes, CanvasColour(runPixel));
            }
            runPixel = pixel;
            runLength = 1;
        }
    }
    // The loop writes a run only when a different pixel follows, so the last one is still open
    // here.
    if (runLength > 0) {
        PutWord(bytes, runLength);
        PutWord(bytes, CanvasColour(runPixel));
    }
    return bytes;
}

}  // namespace kelvra::simrun
