// The demo's picture of the virtual screen with the OSD up: both windows where their layout puts
// them, blended over the desktop at alpha 191, with the pressed cell, the bar and its number.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kelvra-sim/runner.h"
#include "os/sim/machine/cairo_surface.h"

namespace kelvra {
namespace {

constexpr int kAlpha = 191;

// The colour drawn at the alpha over the background, as the compositor blends it.
std::uint32_t Blend(std::uint32_t color, std::uint32_t background) {
    std::uint32_t result = 0xFF000000;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t fg = (color >> shift) & 0xFF;
        const std::uint32_t bg = (background >> shift) & 0xFF;
        result |= ((fg * kAlpha + bg * (255 - kAlpha) + 127) / 255) << shift;
    }
    return result;
}

// Each channel within two of the expected one.
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 2) {
            char text[64];
            std::snprintf(text, sizeof text, "%08X, expected about %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class DemoSnapshot : public ::testing::Test {
  protected:
    // The demo runs in a directory of its own, as the other tests may run it at the same time.
    static void SetUpTestSuite() {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/kelvra-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(simrun::RunKelvraSim({}, in, out, err), 0) << err.str();
        output_ = out.str();
        std::ifstream file("kelvra-osd.png", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
        screen_ = sim::CairoSurface::FromPng(bytes);
    }
    static void TearDownTestSuite() {
        screen_.reset();
        std::filesystem::current_path(previous_);
        if (!directory_.empty())
            std::filesystem::remove_all(directory_);
    }
    void SetUp() override { ASSERT_NE(screen_, nullptr) << "no readable kelvra-osd.png"; }

    static std::uint32_t Pixel(int x, int y) { return screen_->Pixel(x, y); }
    static std::uint32_t Desktop() { return Pixel(1900, 1000); }
    static std::uint32_t Over(std::uint32_t color) { return Blend(color, Desktop()); }

    static inline std::shared_ptr<sim::CairoSurface> screen_;
    static inline std::string output_;
    static inline std::filesystem::path previous_;
    static inline std::filesystem::path directory_;
};

TEST_F(DemoSnapshot, TellsWhereThePictureIs) {
    EXPECT_NE(output_.find("= snapshot kelvra-osd.png screen 1920x1080\n"), std::string::npos)
        << output_;
    EXPECT_EQ(screen_->width(), 1920);
    EXPECT_EQ(screen_->height(), 1080);
}

// As created: 30 x 128 at (0, 265), its right and bottom border lines just outside.
TEST_F(DemoSnapshot, SelectionWindowStandsLevelWithTheButtonsOnTheLeftEdge) {
    EXPECT_EQ(Pixel(15, 264), Desktop());
    EXPECT_TRUE(Near(Pixel(15, 265), Over(0x444444)));  // top border
    EXPECT_TRUE(Near(Pixel(0, 280), Over(0x444444)));   // left border
    EXPECT_TRUE(Near(Pixel(29, 280), Over(0x000000)));
    EXPECT_EQ(Pixel(30, 280), Desktop());
    EXPECT_TRUE(Near(Pixel(15, 392), Over(0x000000)));
    EXPECT_EQ(Pixel(15, 393), Desktop());
    // Button 2's cell is pressed: rows 44..84 of the window (309..349 on the screen).
    EXPECT_TRUE(Near(Pixel(2, 308), Over(0x000000)));
    EXPECT_TRUE(Near(Pixel(2, 309), Over(0x595959)));
    EXPECT_TRUE(Near(Pixel(2, 349), Over(0x595959)));
    EXPECT_TRUE(Near(Pixel(2, 350), Over(0x000000)));
    EXPECT_TRUE(Near(Pixel(10, 351), Over(0x595959)));  // the second separator, row 86
}

// As created: 146 x 342 at (98, 50), ending level with the selection window.
TEST_F(DemoSnapshot, LevelWindowStandsBesideItWithItsEdgesAsLaidOut) {
    EXPECT_EQ(Pixel(97, 200), Desktop());
    EXPECT_TRUE(Near(Pixel(98, 200), Over(0x444444)));
    EXPECT_TRUE(Near(Pixel(243, 200), Over(0x000000)));
    EXPECT_EQ(Pixel(244, 200), Desktop());
    EXPECT_EQ(Pixel(150, 49), Desktop());
    EXPECT_TRUE(Near(Pixel(150, 50), Over(0x444444)));
    EXPECT_TRUE(Near(Pixel(150, 391), Over(0x000000)));
    EXPECT_EQ(Pixel(150, 392), Desktop());
}

// At 90 the bar (rows 73..316 of the window, 123..366 on the screen) splits at row 97 (147).
TEST_F(DemoSnapshot, LevelBarSplitsAtTheBrightness) {
    EXPECT_TRUE(Near(Pixel(170, 122), Over(0x000000)));
    EXPECT_TRUE(Near(Pixel(170, 123), Over(0xAAAAAA)));
    EXPECT_TRUE(Near(Pixel(159, 146), Over(0xAAAAAA)));
    EXPECT_TRUE(Near(Pixel(181, 147), Over(0x0085B9)));
    EXPECT_TRUE(Near(Pixel(170, 366), Over(0x0085B9)));
    EXPECT_TRUE(Near(Pixel(170, 367), Over(0x000000)));
    EXPECT_TRUE(Near(Pixel(158, 200), Over(0x000000)));
    EXPECT_TRUE(Near(Pixel(182, 200), Over(0x000000)));
}

TEST_F(DemoSnapshot, NumberAndIconsAreVisible) {
    auto count = [](int left, int top, int right, int bottom, auto&& lit) {
        int n = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x)
                n += lit(Pixel(x, y)) ? 1 : 0;
        }
        return n;
    };
    const std::uint32_t white = Over(0xFFFFFF);
    auto isWhite = [white](std::uint32_t p) { return Near(p, white) == true; };
    auto isLight = [](std::uint32_t p) { return ((p >> 8) & 0xFF) > 0x90; };
    // The number "90" beside the bar, white: its rectangle is (84, 147) to (147, 245).
    EXPECT_GT(count(182, 197, 245, 295, isWhite), 30);
    // The brightness icon in the top row, and the three icons of the selection window.
    EXPECT_GT(count(156, 59, 187, 90, isLight), 20);
    for (int top : {273, 316, 359})
        EXPECT_GT(count(5, top, 25, top + 27, isLight), 10) << "icon from row " << top;
}

// The shipped icons have the shape of their rectangles with the default profile: a picture of
// another shape would be fitted with navy (0x000040) bands beside it, inside the rectangle.
TEST_F(DemoSnapshot, IconsShowNoFillBandWithTheDefaultProfile) {
    const std::uint32_t navy = Over(0x000040);
    struct Rect {
        const char* icon;
        int left;
        int top;
        int right;
        int bottom;
    };
    // The icon rectangles on the screen: the selection window's at (0, 265), the level
    // window's at (98, 50).
    const Rect rects[] = {{"Up", 5, 273, 25, 300},
                          {"Down", 5, 316, 25, 343},
                          {"screen_off", 5, 359, 25, 386},
                          {"Brightness", 156, 59, 186, 89}};
    for (const Rect& r : rects) {
        int banded = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                banded += Near(Pixel(x, y), navy) ? 1 : 0;
        }
        EXPECT_EQ(banded, 0) << r.icon;
    }
}

// After a quarter turn the picture is the display in its new mode, 1080 x 1920.
TEST_F(DemoSnapshot, ScreenAfterAQuarterTurnIsUpright) {
    std::istringstream in("start /RUN\nrotate 1\nsnapshot turned.png\nquit\n");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(simrun::RunKelvraSim({"-"}, in, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("= snapshot turned.png screen 1080x1920\n"), std::string::npos)
        << out.str();
    std::ifstream file("turned.png", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    const std::shared_ptr<sim::CairoSurface> turned = sim::CairoSurface::FromPng(bytes);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width(), 1080);
    EXPECT_EQ(turned->height(), 1920);
}

}  // namespace
}  // namespace kelvra
