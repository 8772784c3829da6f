/*
 * Lays out a complete BMP in one string: file header, info header, then the pixel rows. Put16 and
 * Put32 write header fields low byte first whatever the host's byte order, and the order of those
 * calls is the file format itself, so none can be moved or dropped.
 */
#include "kelvra-sim/screen_bitmap.h"

#include <cstdint>
#include <cstring>

namespace kelvra::simrun {

namespace {
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

void Put16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}
}  // namespace

std::string EncodeBmp(const sim::CairoSurface& surface) {
    cairo_surface_t* image = surface.get();
    // Drawing that Cairo still holds back must reach the image before its memory is read directly.
    cairo_surface_flush(image);
    const int width = surface.width();
    const int height = surface.height();
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    // BMP rows are padded to a multiple of four bytes; at four bytes a pixel that holds for any
    // width.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 4;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;

    std::string bytes;
    bytes.reserve(offset + pixelBytes);
    bytes += "BM";
    // The size covers headers and pixels: 1920 by 1080 gives 54 + 8294400 = 8294454.
    Put32(bytes, offset + pixelBytes);
    Put32(bytes, 0);
    Put32(bytes, offset);
    Put32(bytes, kInfoHeaderSize);
    Put32(bytes, static_cast<std::uint32_t>(width));
    Put32(bytes, static_cast<std::uint32_t>(-height));  // negative: the first row is the top
    Put16(bytes, 1);                                    // planes
    Put16(bytes, 32);                                   // bits per pixel
    Put32(bytes, 0);                                    // BI_RGB
    Put32(bytes, pixelBytes);
    Put32(bytes, 2835);  // 72 dots per inch
    Put32(bytes, 2835);
    Put32(bytes, 0);
    Put32(bytes, 0);
    const std::size_t start = bytes.size();
    bytes.resize(start + pixelBytes);
    // Rows are copied one at a time because Cairo's stride may be longer than rowBytes.
    for (int row = 0; row < height; ++row) {
        std::memcpy(bytes.data() + start + static_cast<std::size_t>(row) * rowBytes,
                    pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                    rowBytes);
    }
    return bytes;
}

}  // namespace kelvra::simrun
