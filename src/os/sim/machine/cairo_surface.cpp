/*
 * Wraps a cairo image surface with shared ownership, filling new ones with a colour or decoding
 * them from PNG bytes in memory. PNG data passes through two stream callbacks: one reads from a
 * cursor over the input, the other appends to a vector. Declared dimensions are checked before
 * cairo decodes.
 */
#include "os/sim/machine/cairo_surface.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra::sim {
namespace {

struct ReadCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// A read is all or nothing: too few bytes left gives an error and the cursor stays put. The offset
// therefore never passes the end, and the subtraction cannot wrap.
cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes.size() - cursor->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes.data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<std::uint8_t>*>(closure)->insert(
        static_cast<std::vector<std::uint8_t>*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The width and height a PNG's header (IHDR, the first chunk after the signature) declares.
std::optional<std::pair<std::uint32_t, std::uint32_t>> DeclaredPngSize(
    std::span<const std::uint8_t> bytes) {
    // The 8-byte signature, 4-byte chunk length and 4-byte chunk type come first, so the width
    // starts at 16 and the height at 20; 24 bytes are needed to read both.
    constexpr std::size_t kWidthAt = 16;
    constexpr std::size_t kHeightAt = 20;
    if (bytes.size() < kHeightAt + 4 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    // PNG stores the high byte first: 00 00 10 00 gives 4096, a side FromPng still accepts.
    const auto bigEndian = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 |
               static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    return std::pair{bigEndian(kWidthAt), bigEndian(kHeightAt)};
}

}  // namespace

std::shared_ptr<CairoSurface> CairoSurface::Create(int width, int height, std::uint32_t argb) {
    auto surface = std::make_shared<CairoSurface>(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1)));
    cairo_t* cr = cairo_create(surface->get());
    // SOURCE replaces the pixels, alpha included, instead of blending the colour over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Cairo takes the colour unpremultiplied and multiplies it by alpha when storing: 0x80FF0000
    // goes in as red 1.0 with alpha 128/255 and is stored as 0x80800000.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

std::shared_ptr<CairoSurface> CairoSurface::FromPng(std::span<const std::uint8_t> bytes) {
    // A few kilobytes of compressed rows can declare gigabytes of pixels: the size is checked
    // before anything is decoded.
    if (const auto size = DeclaredPngSize(bytes);
        size && (size->first > kLargestPngSide || size->second > kLargestPngSide)) {
        return nullptr;
    }
    ReadCursor cursor{bytes};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(ReadBytes, &cursor);
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // tested. Bytes without a readable header also end up here, as the size check lets them
    // through.
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    return std::make_shared<CairoSurface>(decoded);
}

CairoSurface::~CairoSurface() {
    // Releases the reference taken over by the constructor, so whoever passes a surface in must
    // not destroy it too.
    cairo_surface_destroy(surface_);
}

int CairoSurface::width() const {
    return cairo_image_surface_get_width(surface_);
}

int CairoSurface::height() const {
    return cairo_image_surface_get_height(surface_);
}

std::uint32_t CairoSurface::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    // Cairo requires a flush before the pixel memory is read directly, so that pending drawing is
    // in it.
    cairo_surface_flush(surface_);
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + x * 4, sizeof pixel);
    // RGB24 leaves the top byte undefined, so it is set to opaque here.
    if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24)
        pixel |= 0xFF000000;
    return pixel;
}

bool CairoSurface::WritePng(const std::string& hostPath) const {
    return cairo_surface_write_to_png(surface_, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> CairoSurface::EncodePng() const {
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface_, AppendBytes, &bytes);
    return bytes;
}

}  // namespace kelvra::sim
