/*
 * Checks the simulated drawing layer by reading single pixels back from Cairo surfaces. Most tests
 * draw through a SimDeviceContext onto a small black surface and then look at points just inside
 * and just outside the expected shape, since errors of one pixel show there. Colours go in as
 * COLORREF, with red in the low byte, and come back from Pixel as alpha, red, green, blue from the
 * high byte down. Further tests compose several surfaces into a screen, and make a drawing call
 * fail through the shared FaultInjector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/sim/boundary/sim_device_context.h"
#include "os/sim/machine/cairo_surface.h"
#include "os/sim/machine/screen_compositor.h"

namespace kelvra::sim {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000;

// A PNG of the size: opaque red, its right half half-transparent green.
std::vector<std::uint8_t> RedGreenPng(int width, int height) {
    auto image = CairoSurface::Create(width, height, 0xFFFF0000);
    cairo_t* cr = cairo_create(image->get());
    // SOURCE replaces the pixels, alpha included. With Cairo's default operator the green would be
    // blended over the red and the right half would stay opaque.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 1, 0, 0.5);
    // The width is the remainder and not width / 2, so an odd size is covered too: for 5 the green
    // starts at 2 and is 3 wide.
    cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    return image->EncodePng();
}

// GoogleTest builds a new fixture for each test, so each one starts on a black surface. The test
// shares ownership of it with the drawing code and can read pixels after a context is gone.
class SimDrawingTest : public ::testing::Test {
  protected:
    std::shared_ptr<CairoSurface> surface = CairoSurface::Create(60, 40, kBlack);
    FaultInjector faults;
};

TEST_F(SimDrawingTest, SolidFillsCoverExactlyTheirRectangleWithinTheClip) {
    {
        SimDeviceContext dc(surface, faults, std::vector<os::WindowRect>{{0, 0, 30, 40}});
        // The rectangle is given by its edges: left 10, top 5, right 40, bottom 15. The clip ends
        // at x 30, so columns 10 to 29 are filled.
        dc.FillSolidRect({10, 5, 40, 15}, 0x0000FF);  // red as COLORREF
    }
    EXPECT_EQ(surface->Pixel(10, 5), 0xFFFF0000u);
    EXPECT_EQ(surface->Pixel(29, 14), 0xFFFF0000u);
    EXPECT_EQ(surface->Pixel(30, 10), kBlack);  // outside the clip
    EXPECT_EQ(surface->Pixel(10, 15), kBlack);  // bottom is exclusive
    EXPECT_EQ(surface->Pixel(9, 5), kBlack);
}

TEST_F(SimDrawingTest, EmptyClipDrawsNothing) {
    // An empty list of clip rectangles means that nothing may be drawn. Leaving the argument out,
    // as other tests do, means no clip at all.
    SimDeviceContext dc(surface, faults, std::vector<os::WindowRect>{});
    dc.FillSolidRect({0, 0, 60, 40}, 0xFFFFFF);
    EXPECT_EQ(surface->Pixel(30, 20), kBlack);
}

TEST_F(SimDrawingTest, ClosedBorderOfLinesCoversEveryEdgePixelOnce) {
    // Each line leaves out its end point, and the next line starts there and lights it. The last
    // line ends on (0, 0), which the first one has already drawn, so the border has no gap at a
    // corner.
    SimDeviceContext dc(surface, faults);
    dc.SelectSolidPen(1, 0x444444);
    dc.MoveTo(0, 0);
    dc.LineTo(59, 0);
    dc.LineTo(59, 39);
    dc.LineTo(0, 39);
    dc.LineTo(0, 0);
    for (auto [x, y] : {std::pair{0, 0}, {58, 0}, {59, 0}, {59, 39}, {0, 39}, {0, 20}, {30, 39}}) {
        EXPECT_EQ(surface->Pixel(x, y), 0xFF444444u) << x << "," << y;
    }
    EXPECT_EQ(surface->Pixel(1, 1), kBlack);
    EXPECT_EQ(surface->Pixel(58, 38), kBlack);
}

TEST_F(SimDrawingTest, LineLeavesOutItsEndPoint) {
    SimDeviceContext dc(surface, faults);
    dc.SelectSolidPen(1, 0xFFFFFF);
    dc.MoveTo(4, 10);
    dc.LineTo(56, 10);
    EXPECT_EQ(surface->Pixel(4, 10), 0xFFFFFFFFu);
    EXPECT_EQ(surface->Pixel(55, 10), 0xFFFFFFFFu);
    EXPECT_EQ(surface->Pixel(56, 10), kBlack);
    EXPECT_EQ(surface->Pixel(30, 11), kBlack);
}

// Slanted and wide lines, either way: exactly the pixels of the line's steps (a pen square on
// each), the end point left out.
struct LineCase {
    const char* name;
    int penWidth;
    int fromX, fromY, toX, toY;
    // The full set of pixels expected to be lit; the test requires the others in its window to
    // stay black.
    std::vector<std::pair<int, int>> lit;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// class beside that of SimDrawingTest.
class SimLineTest : public SimDrawingTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SimLineTest, LightsExactlyThePixelsOfItsSteps) {
    const LineCase& line = GetParam();
    {
        SimDeviceContext dc(surface, faults);
        dc.SelectSolidPen(line.penWidth, 0xFFFFFF);
        dc.MoveTo(line.fromX, line.fromY);
        dc.LineTo(line.toX, line.toY);
    }
    // Only the top left 12 x 12 pixels are compared, so a new case must keep its line, pen width
    // included, inside them.
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool lit =
                std::find(line.lit.begin(), line.lit.end(), std::pair{x, y}) != line.lit.end();
            EXPECT_EQ(surface->Pixel(x, y), lit ? 0xFFFFFFFFu : kBlack) << x << "," << y;
        }
    }
}

// All four bounds are inclusive, unlike those of a fill: Square(4, 4, 6, 9) is 3 columns by 6
// rows.
std::vector<std::pair<int, int>> Square(int left, int top, int right, int bottom) {
    std::vector<std::pair<int, int>> pixels;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            pixels.emplace_back(x, y);
    }
    return pixels;
}

// Where a step falls halfway between two pixels, it goes on in the direction of travel. Shallow
// passes x = 1 at y = 0.5 and lights y = 1, while ShallowBack comes from the other end and lights
// y = 0 there. WideColumn has steps at y 5 to 8, and its pen adds one pixel on each side, which
// gives rows 4 to 9.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimLineTest,
    testing::Values(LineCase{"Shallow", 1, 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
                    LineCase{"ShallowBack", 1, 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
                    LineCase{"Steep", 1, 1, 1, 3, 5, {{1, 1}, {2, 2}, {2, 3}, {3, 4}}},
                    LineCase{"WideColumn", 3, 5, 5, 5, 9, Square(4, 4, 6, 9)},
                    LineCase{"WideDiagonal", 3, 2, 2, 5, 5,
                             [] {
                                 std::vector<std::pair<int, int>> pixels;
                                 // The steps are (2, 2), (3, 3) and (4, 4), as the end point (5,
                                 // 5) is left out. Each has a 3 x 3 square round it, and pixels
                                 // shared by neighbouring squares are entered once.
                                 for (int step = 0; step < 3; ++step) {
                                     for (auto pixel :
                                          Square(1 + step, 1 + step, 3 + step, 3 + step)) {
                                         if (std::find(pixels.begin(), pixels.end(), pixel) ==
                                             pixels.end())
                                             pixels.push_back(pixel);
                                     }
                                 }
                                 return pixels;
                             }()}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(SimDrawingTest, ImageIsScaledIntoTheRectangleAndBlendedByItsAlpha) {
    const std::vector<std::uint8_t> png = RedGreenPng(8, 8);
    SimImage image(CairoSurface::FromPng(png));
    ASSERT_EQ(image.GetWidth(), 8u);
    ASSERT_EQ(image.GetHeight(), 8u);
    SimDeviceContext dc(surface, faults);
    // Here the rectangle is a position and a size, not four edges: it covers x 10 to 41 and y 10
    // to 25. The samples at x 15 and 36 keep clear of the seam at x 26, where scaling may mix the
    // two halves.
    EXPECT_EQ(dc.DrawImage(image, {10, 10, 32, 16}), os::kGdipOk);
    EXPECT_EQ(surface->Pixel(15, 17), 0xFFFF0000u);  // the red half, four times as large
    const std::uint32_t blended = surface->Pixel(36, 17);
    EXPECT_EQ(blended >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((blended >> 8) & 0xFF), 128, 2);  // half green over black
    EXPECT_EQ(surface->Pixel(9, 17), kBlack);
    EXPECT_EQ(surface->Pixel(42, 17), kBlack);
    EXPECT_EQ(surface->Pixel(20, 26), kBlack);
}

TEST_F(SimDrawingTest, UnreadablePngGivesAnImageWithoutSize) {
    const std::vector<std::uint8_t> png = RedGreenPng(8, 8);
    // Half the file still starts like a PNG, so decoding fails partway and not at the signature,
    // as it does for the plain text.
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    for (const auto& bytes : {std::vector<std::uint8_t>{}, cut, text}) {
        SimImage image(CairoSurface::FromPng(bytes));
        EXPECT_EQ(image.GetWidth(), 0u);
        EXPECT_EQ(image.GetHeight(), 0u);
        SimDeviceContext dc(surface, faults);
        // Drawing such an image must report a failure status, so a caller that ignores the zero
        // size still learns that nothing was drawn.
        EXPECT_NE(dc.DrawImage(image, {0, 0, 10, 10}), os::kGdipOk);
    }
}

TEST_F(SimDrawingTest, MemoryBitmapIsCopiedOntoTheWindow) {
    // The clip covers the upper 20 rows only, while the bitmap copied below is 40 rows high.
    SimDeviceContext dc(surface, faults, std::vector<os::WindowRect>{{0, 0, 60, 20}});
    auto memory = dc.CreateMemoryContext(60, 40);
    ASSERT_TRUE(memory.ok());
    memory.value->FillSolidRect({0, 0, 60, 40}, 0x00FF00);
    EXPECT_EQ(surface->Pixel(5, 5), kBlack);  // nothing shows before the copy
    dc.CopyFrom(*memory.value, 0, 0, 60, 40);
    EXPECT_EQ(surface->Pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(surface->Pixel(5, 25), kBlack);  // the paint's clip still holds
}

TEST_F(SimDrawingTest, CentredTextLiesInTheMiddleOfItsRectangle) {
    auto wide = CairoSurface::Create(120, 60, kBlack);
    SimDeviceContext dc(wide, faults);
    os::FontSpec spec;
    // As in Windows fonts, a negative height asks for the height of the characters and not of the
    // whole line cell.
    spec.height = -21;
    spec.faceName = L"Arial";
    const SimFont font(spec);
    dc.SelectFont(font);
    // Without a painted text background, each pixel that is not black belongs to a digit, which
    // the search below relies on.
    dc.SetBkMode(os::BkMode::kTransparent);
    dc.SetTextColor(0xFFFFFF);
    dc.DrawText(L"50", {20, 10, 100, 50}, os::kDtCenter | os::kDtVCenter | os::kDtSingleLine);
    // The start values lie outside the surface, so the first lit pixel sets all four bounds. If
    // nothing is drawn, right stays -1 and the assertion after the loop stops the test.
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (wide->Pixel(x, y) != kBlack) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    // The rectangle runs from 20 to 100 and from 10 to 50, so its centre is (60, 30).
    EXPECT_NEAR((left + right) / 2.0, 60, 2);
    EXPECT_NEAR((top + bottom) / 2.0, 30, 3);
    EXPECT_GE(bottom - top, 12);  // digits of a 21-pixel font are about 15 rows high
    EXPECT_LE(bottom - top, 17);
}

TEST_F(SimDrawingTest, InjectedDrawingFailureIsReportedAsAStatus) {
    SimImage image(CairoSurface::FromPng(RedGreenPng(4, 4)));
    // The fault is used up by one call: the first draw returns the injected 7 and the second one
    // works again.
    faults.FailNext("GdipDrawImageRect", 7);
    SimDeviceContext dc(surface, faults);
    EXPECT_EQ(dc.DrawImage(image, {0, 0, 4, 4}), 7);
    EXPECT_EQ(dc.DrawImage(image, {0, 0, 4, 4}), os::kGdipOk);
}

TEST(ScreenCompositorTest, WindowsAreBlendedBottomUpWithTheirAlpha) {
    auto black = CairoSurface::Create(20, 10, kBlack);
    auto white = CairoSurface::Create(20, 10, 0xFFFFFFFF);
    // Black covers x 10 to 29 and white x 20 to 39. The samples at 15, 25, 35 and 45 thus meet
    // black alone, white over black, white over the desktop, and the bare desktop.
    const ScreenLayer layers[] = {{black, 10, 10, 20, 10, 255}, {white, 20, 10, 20, 10, 128}};
    ComposedScreen last;
    auto screen = ComposeScreen(last, 100, 50, layers);
    EXPECT_EQ(screen->Pixel(0, 0), kDesktopBackground);
    EXPECT_EQ(screen->Pixel(15, 15), kBlack);
    const std::uint32_t overBlack = screen->Pixel(25, 15);
    EXPECT_NEAR(static_cast<int>(overBlack & 0xFF), 128, 1);
    const std::uint32_t overDesktop = screen->Pixel(35, 15);
    const int desktopBlue = kDesktopBackground & 0xFF;
    // An alpha of 128 out of 255 leaves a weight of 127 for what lies below.
    EXPECT_NEAR(static_cast<int>(overDesktop & 0xFF), (desktopBlue * 127 + 255 * 128) / 255, 1);
    EXPECT_EQ(screen->Pixel(45, 15), kDesktopBackground);
}

// The screen is composed into the surface of the last composition once nobody holds it: where
// a window was, the desktop shows again. A screen still held (a picture being written) stays as
// it was.
TEST(ScreenCompositorTest, AKeptScreenIsComposedAfreshAndAHeldOneIsLeftAlone) {
    auto white = CairoSurface::Create(20, 10, 0xFFFFFFFF);
    const ScreenLayer atLeft[] = {{white, 0, 0, 20, 10, 255}};
    const ScreenLayer atRight[] = {{white, 50, 0, 20, 10, 255}};
    ComposedScreen last;
    // The returned owner is gone at the end of this statement, so only last still holds the
    // surface and it may be used again. The raw pointer serves for comparing addresses. Keeping
    // the owner in a variable here would make the next call use another surface.
    const CairoSurface* first = ComposeScreen(last, 100, 50, atLeft).get();
    auto second = ComposeScreen(last, 100, 50, atRight);
    EXPECT_EQ(second.get(), first) << "composed into the kept surface";
    EXPECT_EQ(second->Pixel(5, 5), kDesktopBackground);
    EXPECT_EQ(second->Pixel(55, 5), 0xFFFFFFFFu);
    // second is still held at this point, so this composition has to go to a surface of its own.
    auto third = ComposeScreen(last, 100, 50, atLeft);
    EXPECT_NE(third.get(), second.get());
    EXPECT_EQ(second->Pixel(5, 5), kDesktopBackground) << "the held screen is left alone";
    EXPECT_EQ(third->Pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(third->Pixel(55, 5), kDesktopBackground);
}

// A picture drawn at one place and then at another looks at the second as if it had been drawn
// there first: what is kept of its first place does not come back at the second.
TEST_F(SimDrawingTest, APictureDrawnAgainElsewhereIsScaledForThatPlace) {
    const std::vector<std::uint8_t> png = RedGreenPng(8, 8);
    SimImage drawnTwice(CairoSurface::FromPng(png));
    {
        SimDeviceContext dc(surface, faults);
        EXPECT_EQ(dc.DrawImage(drawnTwice, {10, 10, 32, 16}), os::kGdipOk);
    }
    // Two equal black surfaces are drawn on at the same place, one with the image used before and
    // one with a new image of the same bytes. Any difference between them can only come from what
    // the first image kept of its earlier drawing.
    auto second = CairoSurface::Create(60, 40, kBlack);
    auto fresh = CairoSurface::Create(60, 40, kBlack);
    {
        SimDeviceContext dc(second, faults);
        EXPECT_EQ(dc.DrawImage(drawnTwice, {20, 5, 32, 16}), os::kGdipOk);
    }
    {
        SimImage drawnOnce(CairoSurface::FromPng(png));
        SimDeviceContext dc(fresh, faults);
        EXPECT_EQ(dc.DrawImage(drawnOnce, {20, 5, 32, 16}), os::kGdipOk);
    }
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(second->Pixel(x, y), fresh->Pixel(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace kelvra::sim
