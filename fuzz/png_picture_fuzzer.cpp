// A PNG icon file of any content, decoded as the virtual panel decodes it and drawn by the OSD's
// picture into a rectangle of any position and size: fitted, centred, bands filled, image drawn.
//
// The input is the target rectangle (four 16-bit coordinates, as window messages carry them)
// followed by the file's bytes. A file whose header declares more than 2048 x 2048 pixels is
// passed over: its decoding would allocate gigabytes, which the picture's loading is to refuse
// (decompression bombs are handled with the icon loading, not here).
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "os/sim/boundary/sim_desktop_services.h"
#include "os/sim/boundary/sim_device_context.h"
#include "os/sim/machine/cairo_surface.h"
#include "osd/gdip_picture.h"

namespace {

using kelvra::fuzz::Require;
namespace os = kelvra::os;

constexpr wchar_t kIconPath[] = L"C:\\Tools\\Up.PNG";
constexpr std::uint64_t kMostPixels = 2048 * 2048;
constexpr int kSurfaceWidth = 64;
constexpr int kSurfaceHeight = 48;

// Only the image loading is used by the picture; it decodes with the virtual panel's decoder.
class DecodingGraphics final : public os::IGraphics {
  public:
    explicit DecodingGraphics(std::span<const std::uint8_t> png) : png_(png) {}
    os::SystemError InvalidateRect(os::WindowHandle, const os::WindowRect*, bool) override {
        return os::error::kSuccess;
    }
    os::SystemError RedrawWindow(os::WindowHandle, std::uint32_t) override {
        return os::error::kSuccess;
    }
    os::Result<std::unique_ptr<os::IDeviceContext>> BeginPaint(os::WindowHandle) override {
        return {};
    }
    os::Result<std::unique_ptr<os::IDeviceContext>> GetDC(os::WindowHandle) override { return {}; }
    os::Result<std::unique_ptr<os::IFont>> CreateFont(const os::FontSpec&) override { return {}; }
    os::Result<std::unique_ptr<os::IImage>> LoadImage(std::wstring_view) override {
        return {std::make_unique<kelvra::sim::SimImage>(kelvra::sim::CairoSurface::FromPng(png_))};
    }
    int GetSystemMetrics(int) override { return 0; }

  private:
    std::span<const std::uint8_t> png_;
};

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

// The header chunk follows the 8-byte signature: length, "IHDR", width, height.
bool DeclaresTooManyPixels(std::span<const std::uint8_t> png) {
    if (png.size() < 24)
        return false;
    const std::uint64_t width = BigEndian32(png, 16);
    const std::uint64_t height = BigEndian32(png, 20);
    return width * height > kMostPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvra::fuzz::FuzzInput input(data, size);
    os::WindowRect target;
    target.left = input.TakeInteger<std::int16_t>();
    target.top = input.TakeInteger<std::int16_t>();
    target.right = input.TakeInteger<std::int16_t>();
    target.bottom = input.TakeInteger<std::int16_t>();
    const std::span<const std::uint8_t> png = input.TakeRest();
    if (DeclaresTooManyPixels(png))
        return 0;

    DecodingGraphics graphics(png);
    kelvra::sim::SimUserInterface ui;
    kelvra::GdipPicture picture(graphics, ui);
    Require(picture.LoadPictureFromFile(kIconPath).ok(), "an image object could not be made");

    kelvra::sim::FaultInjector faults;
    kelvra::sim::SimDeviceContext dc(
        kelvra::sim::CairoSurface::Create(kSurfaceWidth, kSurfaceHeight, 0xFF000000), faults);
    const bool drawn = picture.Draw(dc, target);
    Require(drawn != picture.IsEmpty(), "a picture with an image was not drawn");
    return 0;
}
