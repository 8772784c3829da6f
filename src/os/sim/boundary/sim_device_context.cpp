/*
 * Carries out GDI and GDI+ style drawing on a cairo surface: fills, lines, text, translucent
 * rectangles, pictures and copies between contexts. The selected font, pen, colours and background
 * mode are kept in state_ and reach cairo only when something is drawn, so saving and restoring
 * them is separate from cairo's own save stack. Drawing wraps its operator, source and clip
 * changes in cairo_save and cairo_restore, because other calls rely on the context's defaults,
 * such as blending with OVER. Pictures are scaled by SimImage, which keeps copies for reuse.
 */
#include "os/sim/boundary/sim_device_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/utf8.h"

namespace kelvra::sim {
namespace {

// Arial and its metric twin Liberation Sans: ascent and descent together are 1.117 em.
constexpr double kCellPerEm = 1.117;
// The system font a device context starts with: bold, 16 pixels a line.
constexpr double kSystemFontEm = 16 / kCellPerEm;
constexpr int kScreenPixelsPerInch = 96;

// A ColorRef has red in its lowest byte and blue in its third, so 0x0000FF is pure red. The
// ArgbColor of FillRectangles has them the other way round.
void SetColor(cairo_t* cr, os::ColorRef color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

FontFace SystemFont() {
    return FontFace{"Liberation Sans", kSystemFontEm, true, false};
}

}  // namespace

SimFont::SimFont(const os::FontSpec& spec) {
    face_.family = ToUtf8(spec.faceName.empty() ? L"Liberation Sans" : spec.faceName);
    // The sign of the height selects its meaning: -12 gives an em of 12 pixels, 20 gives 20 /
    // 1.117, about 17.9, and 0 takes the system font's em of about 14.3.
    if (spec.height < 0) {
        face_.emPixels = -spec.height;  // the character height
    } else if (spec.height > 0) {
        face_.emPixels = spec.height / kCellPerEm;  // the cell height
    } else {
        face_.emPixels = kSystemFontEm;
    }
    // Cairo's font selection knows only normal and bold, so the weights are split here: 400 draws
    // as normal, 700 as bold.
    face_.bold = spec.weight >= 600;
    face_.italic = spec.italic;
}

// An image without a surface reports a size of 0 by 0; DrawImage rejects such an image.
std::uint32_t SimImage::GetWidth() const {
    return surface_ != nullptr ? static_cast<std::uint32_t>(surface_->width()) : 0;
}

std::uint32_t SimImage::GetHeight() const {
    return surface_ != nullptr ? static_cast<std::uint32_t>(surface_->height()) : 0;
}

// cr_ is created from surface_, so surface_ must be declared before it: members are initialised in
// declaration order, not in the order of this list.
SimDeviceContext::SimDeviceContext(std::shared_ptr<CairoSurface> surface, FaultInjector& faults,
                                   std::optional<std::vector<os::WindowRect>> clip,
                                   std::function<void()> onRelease)
    : surface_(std::move(surface)),
      faults_(faults),
      onRelease_(std::move(onRelease)),
      cr_(cairo_create(surface_->get())) {
    state_.font = SystemFont();
    // Shapes fill whole pixels with no smoothed edges. Text and scaled pictures choose their own
    // antialiasing.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    // No clip leaves the whole surface open to drawing, while a clip with no rectangles makes an
    // empty path and shuts out all drawing. Inverted rectangles count as empty.
    if (clip) {
        cairo_new_path(cr_);
        for (const os::WindowRect& r : *clip) {
            cairo_rectangle(cr_, r.left, r.top, std::max(r.right - r.left, 0),
                            std::max(r.bottom - r.top, 0));
        }
        cairo_clip(cr_);
    }
}

SimDeviceContext::~SimDeviceContext() {
    // The cairo context is gone before the callback runs, so no drawing can follow it; surface_
    // still holds the surface at that point.
    cairo_destroy(cr_);
    if (onRelease_)
        onRelease_();
}

int SimDeviceContext::GetDeviceCaps(int index) {
    return index == os::kLogPixelsY ? kScreenPixelsPerInch : 0;
}

void SimDeviceContext::FillPixels(double x, double y, double width, double height,
                                  os::ColorRef color) {
    if (width <= 0 || height <= 0)
        return;
    // The operator and colour are restored afterwards; otherwise SOURCE would stay set and
    // FillRectangles would overwrite pixels instead of blending with them.
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    SetColor(cr_, color);
    cairo_rectangle(cr_, x, y, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void SimDeviceContext::FillSolidRect(const os::WindowRect& rect, os::ColorRef color) {
    FillPixels(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, color);
}

void SimDeviceContext::SelectSolidPen(int width, os::ColorRef color) {
    // A width of 0 still draws a line one pixel wide, and LineTo can count on at least 1.
    state_.penWidth = std::max(width, 1);
    state_.penColor = color;
}

void SimDeviceContext::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void SimDeviceContext::LineTo(int x, int y) {
    // Every pixel from the current position up to, not including, the end point; a wider pen
    // puts a square of its width on each. They are filled together, as one shape, each row or
    // column of neighbouring pixels as one rectangle.
    const int dx = std::abs(x - penX_);
    // dy is kept negative so that one error term serves both axes in the Bresenham steps below.
    const int dy = -std::abs(y - penY_);
    const int sx = penX_ < x ? 1 : -1;
    const int sy = penY_ < y ? 1 : -1;
    const int w = state_.penWidth;
    // The square is centred for odd widths: width 3 covers one pixel on each side. For even widths
    // the extra pixel falls to the right and below, so width 2 covers px and px + 1.
    const int offset = (w - 1) / 2;
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    SetColor(cr_, state_.penColor);
    cairo_new_path(cr_);
    // The run of pixels not yet added: from (runX, runY) to (lastX, lastY), one row or column.
    int runX = penX_;
    int runY = penY_;
    int lastX = penX_;
    int lastY = penY_;
    auto addRun = [&] {
        // Taking the smaller coordinate and the absolute length makes this work for runs going
        // left or up as well.
        cairo_rectangle(cr_, std::min(runX, lastX) - offset, std::min(runY, lastY) - offset,
                        std::abs(lastX - runX) + w, std::abs(lastY - runY) + w);
    };
    int px = penX_;
    int py = penY_;
    int error = dx + dy;
    while (px != x || py != y) {
        // Both tests use the value from before either step, so one pass can move diagonally. From
        // (0,0) to (3,1) the pixels are (0,0), (1,0) and (2,1), added as a run of two and a run of
        // one.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
        if (px == x && py == y)
            break;
        // A run of a single pixel can grow either way; once it has a direction, only the matching
        // test can hold. A diagonal step fails both and starts a new run.
        const bool extendsRow = py == lastY && runY == lastY;
        const bool extendsColumn = px == lastX && runX == lastX;
        if (!extendsRow && !extendsColumn) {
            addRun();
            runX = px;
            runY = py;
        }
        lastX = px;
        lastY = py;
    }
    // The last run is still pending when the loop ends. A line of no length draws nothing, not
    // even its starting pixel.
    if (penX_ != x || penY_ != y) {
        addRun();
        cairo_fill(cr_);
    }
    cairo_restore(cr_);
    penX_ = x;
    penY_ = y;
}

void SimDeviceContext::SelectFont(const os::IFont& font) {
    // A font of another implementation is ignored and the previous one stays selected. The face is
    // copied, so the font object need not outlive its selection.
    const auto* simFont = dynamic_cast<const SimFont*>(&font);
    if (simFont != nullptr)
        state_.font = simFont->face();
}

void SimDeviceContext::SetBkMode(os::BkMode mode) {
    state_.bkMode = mode;
}

void SimDeviceContext::SetTextColor(os::ColorRef color) {
    state_.textColor = color;
}

// Passes the selected font to cairo. It must run before text is measured or drawn, since cairo
// would otherwise use whichever font was set last.
void SimDeviceContext::UseFont() {
    cairo_select_font_face(cr_, state_.font.family.c_str(),
                           state_.font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           state_.font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, state_.font.emPixels);
    cairo_font_options_t* options = cairo_font_options_create();
    // Text is smoothed in grey despite the context's setting for shapes, and its outlines are left
    // unhinted.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
}

void SimDeviceContext::DrawTextLine(const std::string& utf8, double x, double top) {
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    cairo_text_extents_t text;
    cairo_text_extents(cr_, utf8.c_str(), &text);
    // The background is filled before the glyphs, which it would otherwise cover. Empty text has
    // no advance, so FillPixels returns without drawing.
    if (state_.bkMode == os::BkMode::kOpaque) {
        FillPixels(x, top, std::ceil(text.x_advance), std::ceil(font.ascent + font.descent),
                   state_.bkColor);
    }
    cairo_save(cr_);
    SetColor(cr_, state_.textColor);
    // Cairo places text by its baseline while callers give the top of the cell, so the ascent is
    // added: an ascent of 14.6 puts the baseline 15 pixels below top.
    cairo_move_to(cr_, x, top + std::round(font.ascent));
    cairo_show_text(cr_, utf8.c_str());
    cairo_restore(cr_);
}

void SimDeviceContext::DrawText(std::wstring_view text, const os::WindowRect& rect,
                                std::uint32_t format) {
    UseFont();
    const std::string utf8 = ToUtf8(text);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, utf8.c_str(), &extents);
    // Sizes are rounded up to whole pixels so that the centring below is done in integers. In a
    // rectangle from 10 to 110, text 40 wide starts at 10 + (100 - 40) / 2 = 40. Text wider than
    // the rectangle starts left of it and is clipped on both sides.
    const int textWidth = static_cast<int>(std::ceil(extents.x_advance));
    const int cellHeight = static_cast<int>(std::ceil(font.ascent + font.descent));
    int x = rect.left;
    int top = rect.top;
    if ((format & os::kDtCenter) != 0)
        x = rect.left + (rect.right - rect.left - textWidth) / 2;
    if ((format & os::kDtSingleLine) != 0 && (format & os::kDtVCenter) != 0)
        top = rect.top + (rect.bottom - rect.top - cellHeight) / 2;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr_);
    DrawTextLine(utf8, x, top);
    cairo_restore(cr_);
}

void SimDeviceContext::TextOut(int x, int y, std::wstring_view text) {
    UseFont();
    DrawTextLine(ToUtf8(text), x, y);
}

void SimDeviceContext::SaveState() {
    // Only state_ is saved; the pen position and the cairo clip are not part of it.
    saved_.push_back(state_);
}

void SimDeviceContext::RestoreState() {
    // A restore without a matching save leaves the state as it is.
    if (saved_.empty())
        return;
    state_ = saved_.back();
    saved_.pop_back();
}

int SimDeviceContext::FillRectangles(os::ArgbColor color, std::span<const os::BandRect> rects) {
    if (auto error = faults_.Take("GdipFillRectanglesI"))
        return static_cast<int>(*error);
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
    // The rectangles form one path that is filled once, so where they overlap a translucent colour
    // is blended a single time. Empty or negative ones are skipped.
    for (const os::BandRect& r : rects) {
        if (r.width > 0 && r.height > 0)
            cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
    return os::kGdipOk;
}

// Returns the picture scaled for one place, found by its four edges. The reference lasts only
// while the entry is kept, so it should be used before another place is requested.
const CairoSurface& SimImage::ScaledInto(const os::WindowRect& rect) const {
    const auto key = std::make_tuple(rect.left, rect.top, rect.right, rect.bottom);
    auto found = std::find_if(scaled_.begin(), scaled_.end(),
                              [&key](const auto& kept) { return kept.first == key; });
    if (found != scaled_.end())
        return *found->second;
    // The entry added first is dropped, however recently it was used.
    if (scaled_.size() == kScaledKept)
        scaled_.pop_front();
    // Drawn where it lies on the window, from the same transformation, so that every sample of
    // the picture falls where it falls when the picture is drawn on the window itself.
    std::shared_ptr<CairoSurface> scaled = CairoSurface::Create(rect.right, rect.bottom, 0);
    cairo_t* cr = cairo_create(scaled->get());
    // The picture's alpha is copied here unblended, and DrawScaled inherits this operator;
    // blending happens once, when DrawImage paints the copy.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_translate(cr, rect.left, rect.top);
    DrawScaled(cr, *surface_, rect.right - rect.left, rect.bottom - rect.top);
    cairo_destroy(cr);
    cairo_surface_flush(scaled->get());
    scaled_.emplace_back(key, std::move(scaled));
    return *scaled_.back().second;
}

void SimImage::DrawScaled(cairo_t* cr, const CairoSurface& source, double width, double height) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_scale(cr, width / source.width(), height / source.height());
    cairo_set_source_surface(cr, source.get(), 0, 0);
    // Samples past the border repeat the edge pixels; otherwise filtering would mix in
    // transparency and fade the picture's edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, source.width(), source.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

int SimDeviceContext::DrawImage(const os::IImage& image, const os::RealRect& destination) {
    if (auto error = faults_.Take("GdipDrawImageRect"))
        return static_cast<int>(*error);
    const auto* simImage = dynamic_cast<const SimImage*>(&image);
    if (simImage == nullptr || simImage->surface() == nullptr)
        return os::kGdipInvalidParameter;
    // Cairo treats a zero scale as an invalid matrix and would put the context into a lasting
    // error state, so empty destinations end here.
    if (destination.width == 0 || destination.height == 0)
        return os::kGdipOk;
    // Kept only for a place on whole pixels within the surface (as the OSD draws its pictures):
    // a picture out of the window's bounds (from a layout that is no layout) is drawn as before.
    const bool keptPlace =
        destination.x == std::floor(destination.x) && destination.y == std::floor(destination.y) &&
        destination.width == std::floor(destination.width) &&
        destination.height == std::floor(destination.height) && destination.x >= 0 &&
        destination.y >= 0 && destination.width > 0 && destination.height > 0 &&
        destination.x + destination.width <= surface_->width() &&
        destination.y + destination.height <= surface_->height();
    // Fractional positions such as 10.5, negative sizes and places partly outside the surface are
    // scaled directly at each call and not kept.
    if (!keptPlace) {
        cairo_save(cr_);
        cairo_translate(cr_, destination.x, destination.y);
        SimImage::DrawScaled(cr_, *simImage->surface(), destination.width, destination.height);
        cairo_restore(cr_);
        return os::kGdipOk;
    }
    // The picture is scaled once for its place and kept: the same pixels, without filtering the
    // large picture again at every paint.
    const os::WindowRect rect{static_cast<int>(destination.x), static_cast<int>(destination.y),
                              static_cast<int>(destination.x + destination.width),
                              static_cast<int>(destination.y + destination.height)};
    const CairoSurface& scaled = simImage->ScaledInto(rect);
    cairo_save(cr_);
    // The copy already holds the picture at its window position, so its origin goes to 0, 0 and
    // not to the rectangle's corner.
    cairo_set_source_surface(cr_, scaled.get(), 0, 0);
    cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return os::kGdipOk;
}

os::Result<std::unique_ptr<os::IDeviceContext>> SimDeviceContext::CreateMemoryContext(int width,
                                                                                      int height) {
    // On an injected failure the caller gets a null context together with the error code.
    if (auto error = faults_.Take("CreateCompatibleDC"))
        return {nullptr, *error};
    // A new bitmap is black.
    return {std::make_unique<SimDeviceContext>(CairoSurface::Create(width, height, 0xFF000000),
                                               faults_)};
}

void SimDeviceContext::CopyFrom(os::IDeviceContext& source, int x, int y, int width, int height) {
    auto* simSource = dynamic_cast<SimDeviceContext*>(&source);
    if (simSource == nullptr || width <= 0 || height <= 0)
        return;
    cairo_surface_flush(simSource->surface_->get());
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    // The source's origin is placed at x, y, so copying to (50, 20) starts with the source's pixel
    // (0, 0). SOURCE replaces the target's pixels, alpha included.
    cairo_set_source_surface(cr_, simSource->surface_->get(), x, y);
    cairo_rectangle(cr_, x, y, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

}  // namespace kelvra::sim

// GCC says it builds with AddressSanitizer by a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KELVRA_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVRA_ADDRESS_SANITIZER
#endif
#endif

#if defined(KELVRA_ADDRESS_SANITIZER)
// Fontconfig, under cairo's font selection, keeps its configuration for the life of the process
// and would free it only in FcFini, which nothing calls; the leak checker is told to pass it by.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer's runtime finds this function by its exact name, hence the C linkage.
    return "leak:libfontconfig.so\n";
}
// Quietly: the scenarios compare their standard error.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif
