#pragma once
// Device contexts of the virtual panel: GDI and GDI+ drawing done with cairo on a surface, a
// window's or an off-screen bitmap's. Text uses the host's fonts through fontconfig, so "Arial"
// is drawn with a font of the same metrics (Liberation Sans).
#include <cairo.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "os/graphics.h"
#include "os/sim/machine/cairo_surface.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

// What a font draws with: a host face, the em size in pixels, bold or not.
struct FontFace {
    std::string family;
    double emPixels = 0;
    bool bold = false;
    bool italic = false;
};

class SimFont final : public os::IFont {
  public:
    explicit SimFont(const os::FontSpec& spec);
    const FontFace& face() const { return face_; }

  private:
    FontFace face_;
};

// A decoded PNG; one that could not be read has no surface and no size.
class SimImage final : public os::IImage {
  public:
    explicit SimImage(std::shared_ptr<CairoSurface> surface) : surface_(std::move(surface)) {}
    std::uint32_t GetWidth() const override;
    std::uint32_t GetHeight() const override;
    const std::shared_ptr<CairoSurface>& surface() const { return surface_; }
    // A surface from (0, 0) to the rectangle's far corner with the picture scaled into the
    // rectangle, made at the first draw there and kept (the picture never changes, and the OSD
    // draws each picture at one place, anew at each resolution).
    const CairoSurface& ScaledInto(const os::WindowRect& rect) const;
    // Fills the rectangle from (0, 0) of the size with the source scaled to it, filtered as
    // GDI+ scales a picture.
    static void DrawScaled(cairo_t* cr, const CairoSurface& source, double width, double height);

  private:
    static constexpr std::size_t kScaledKept = 4;
    std::shared_ptr<CairoSurface> surface_;
    mutable std::deque<std::pair<std::tuple<int, int, int, int>, std::shared_ptr<CairoSurface>>>
        scaled_;
};

class SimDeviceContext : public os::IDeviceContext {
  public:
    // Draws on the surface, clipped to the rectangles when given; `onRelease` runs when the
    // device context goes (the end of a paint).
    SimDeviceContext(std::shared_ptr<CairoSurface> surface, FaultInjector& faults,
                     std::optional<std::vector<os::WindowRect>> clip = std::nullopt,
                     std::function<void()> onRelease = {});
    ~SimDeviceContext() override;
    SimDeviceContext(const SimDeviceContext&) = delete;
    SimDeviceContext& operator=(const SimDeviceContext&) = delete;

    const std::shared_ptr<CairoSurface>& surface() const { return surface_; }

    int GetDeviceCaps(int index) override;
    void FillSolidRect(const os::WindowRect& rect, os::ColorRef color) override;
    void SelectSolidPen(int width, os::ColorRef color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SelectFont(const os::IFont& font) override;
    void SetBkMode(os::BkMode mode) override;
    void SetTextColor(os::ColorRef color) override;
    void DrawText(std::wstring_view text, const os::WindowRect& rect,
                  std::uint32_t format) override;
    void TextOut(int x, int y, std::wstring_view text) override;
    void SaveState() override;
    void RestoreState() override;
    int FillRectangles(os::ArgbColor color, std::span<const os::BandRect> rects) override;
    int DrawImage(const os::IImage& image, const os::RealRect& destination) override;
    os::Result<std::unique_ptr<os::IDeviceContext>> CreateMemoryContext(int width,
                                                                        int height) override;
    void CopyFrom(os::IDeviceContext& source, int x, int y, int width, int height) override;

  private:
    struct DrawingState {
        int penWidth = 1;
        os::ColorRef penColor = 0x000000;
        FontFace font;
        os::BkMode bkMode = os::BkMode::kOpaque;
        os::ColorRef bkColor = 0xFFFFFF;
        os::ColorRef textColor = 0x000000;
    };

    void FillPixels(double x, double y, double width, double height, os::ColorRef color);
    // Draws one line of text with its cell's top left corner at (x, top).
    void DrawTextLine(const std::string& utf8, double x, double top);
    void UseFont();

    std::shared_ptr<CairoSurface> surface_;
    FaultInjector& faults_;
    std::function<void()> onRelease_;
    cairo_t* cr_;
    DrawingState state_;
    std::vector<DrawingState> saved_;
    int penX_ = 0;
    int penY_ = 0;
};

}  // namespace kelvra::sim
