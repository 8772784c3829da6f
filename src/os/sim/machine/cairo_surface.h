#pragma once
// A 32-bit image surface of the virtual panel's drawing (cairo, premultiplied ARGB), shared by
// the device contexts that draw on it.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvra::sim {

class CairoSurface {
  public:
    // A surface of the size filled with the colour (0xAARRGGBB); sizes below 1 give 1.
    static std::shared_ptr<CairoSurface> Create(int width, int height, std::uint32_t argb);
    // The largest width and height a PNG is decoded with (64 MiB of pixels at most).
    static constexpr std::uint32_t kLargestPngSide = 4096;
    // The decoded PNG, or null when the bytes are no readable PNG or declare a side larger than
    // kLargestPngSide.
    static std::shared_ptr<CairoSurface> FromPng(std::span<const std::uint8_t> bytes);

    explicit CairoSurface(cairo_surface_t* surface) : surface_(surface) {}
    ~CairoSurface();
    CairoSurface(const CairoSurface&) = delete;
    CairoSurface& operator=(const CairoSurface&) = delete;

    cairo_surface_t* get() const { return surface_; }
    int width() const;
    int height() const;
    // The stored pixel as 0xAARRGGBB (premultiplied; opaque pixels are plain colours); 0 outside.
    std::uint32_t Pixel(int x, int y) const;
    // Writes the surface to a host file; false when it cannot be written.
    bool WritePng(const std::string& hostPath) const;
    // The surface as PNG bytes.
    std::vector<std::uint8_t> EncodePng() const;

  private:
    cairo_surface_t* surface_;
};

}  // namespace kelvra::sim
