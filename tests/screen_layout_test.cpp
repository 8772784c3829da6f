/*
 * Pins the pixel geometry of the selection and level windows, worked out from button rows in
 * millimetres, pixel densities and icon ratios. A test may write a settings text first, then runs
 * one or both layouts and compares sizes, rectangles and trace text. The layouts are linked
 * through the shared screen object: the selection layout stores its bottom row there and the level
 * layout lines up with it, so the selection layout has to run first. Parameterised groups vary the
 * button side, the icon ratio and extreme inputs, where limits replace exact positions.
 */
#include "osd/screen_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "os/sim/boundary/sim_desktop_services.h"
#include "osd_test_doubles.h"
#include "settings_file_fixture.h"

namespace kelvra {
namespace {

using test::RectText;

// The layouts read through the application's own settings source, from a Settings.ini on the
// virtual disk, on a 1920 x 1080 screen unless a test says otherwise.
class ScreenLayoutTest : public test::SettingsFileTest {
  protected:
    // Also changes the fixture: it updates screen.selectionWindowBottom and may add to the trace,
    // which keeps growing until the test ends.
    SelectionWindowLayout LayOutSelect() {
        SelectionWindowLayout layout;
        ComputeSelectionWindowLayout(settings, trace, screen, layout);
        return layout;
    }
    // The discarded selection layout is run for the bottom row it leaves in screen, which decides
    // where the level window stands.
    LevelWindowLayout LayOutBoth() {
        LayOutSelect();
        LevelWindowLayout layout;
        ComputeLevelWindowLayout(settings, trace, screen, layout);
        return layout;
    }

    sim::SimDebugOutput trace;
    OsdScreen screen{1920, 1080, 0};
};

TEST_F(ScreenLayoutTest, SelectionWindowWithoutAProfile) {
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.btn1CentreY, 286);
    EXPECT_EQ(s.btn2CentreY, 329);
    EXPECT_EQ(s.btn3CentreY, 372);
    EXPECT_EQ(s.cellWidthPixels, 31);
    EXPECT_EQ(s.windowWidth, 31);
    EXPECT_EQ(s.iconWidth, 20);
    EXPECT_EQ(s.iconHeight, 27);
    // The gap above the first icon is (329 - 286 - 27) / 2 = 8, and half the icon height is 13, so
    // the window starts at 286 - 13 - 8 = 265.
    EXPECT_EQ(s.screenY, 265);
    EXPECT_EQ(RectText(s.btn1IconRect), "5,8,25,35");
    EXPECT_EQ(RectText(s.btn2IconRect), "5,51,25,78");
    EXPECT_EQ(RectText(s.btn3IconRect), "5,94,25,121");
    EXPECT_EQ(s.separator1Y, 43);
    EXPECT_EQ(s.separator2Y, 86);
    EXPECT_EQ(s.windowHeight, 129);
    EXPECT_EQ(s.screenX, 0);
    // The bottom is the last row inside the window: 265 + 129 - 1 = 393.
    EXPECT_EQ(screen.selectionWindowBottom, 393);
    EXPECT_EQ(trace.captured(),
              L"Current screen Resolution_1920x1080 is not a pre-defined resolution!\n");
    // Each cell stands level with its button: the icon's centre within a pixel of its row.
    const int rows[3] = {s.btn1CentreY, s.btn2CentreY, s.btn3CentreY};
    const os::WindowRect icons[3] = {s.btn1IconRect, s.btn2IconRect, s.btn3IconRect};
    for (int i = 0; i < 3; ++i) {
        // For the first button this is 265 + (8 + 35) / 2 = 286. Integer halving can lose half a
        // pixel, hence the tolerance of one.
        const int centre = s.screenY + (icons[i].top + icons[i].bottom) / 2;
        EXPECT_LE(std::abs(centre - rows[i]), 1) << "button " << i + 1;
    }
}

TEST_F(ScreenLayoutTest, LevelWindowWithoutAProfileUsesItsOwnDensities) {
    const LevelWindowLayout u = LayOutBoth();
    EXPECT_EQ(u.cellWidthPixels, 49);
    EXPECT_EQ(u.cellHeightPixels, 49);
    // The window is three cells wide and seven high, 3 x 49 = 147 and 7 x 49 = 343, and stands two
    // cells, 98 pixels, from the left edge.
    EXPECT_EQ(u.windowWidth, 147);
    EXPECT_EQ(u.windowHeight, 343);
    EXPECT_EQ(u.screenX, 98);
    // Lined up with the selection window's bottom: 393 - 343 = 50.
    EXPECT_EQ(u.screenY, 50);
    EXPECT_EQ(u.iconWidth, 31);
    EXPECT_EQ(u.iconHeight, 31);
    EXPECT_EQ(RectText(u.iconRect), "58,9,88,39");
    EXPECT_EQ(RectText(u.levelBarRect), "61,73,84,317");
    EXPECT_EQ(RectText(u.levelTextRect), "84,147,147,245");
    // The right and bottom edges are inclusive, one less than the width and height.
    EXPECT_EQ(RectText(u.clientRect), "0,0,146,342");
    // Both layouts look for the resolution section and report its absence themselves, so two lines
    // appear, told apart by the prefix.
    EXPECT_EQ(trace.captured(),
              L"Current screen Resolution_1920x1080 is not a pre-defined resolution!\n"
              L"Kelvra: Current screen Resolution_1920x1080 is not a pre-defined resolution!\n");
}

struct SideCase {
    const char* name;
    const char* btnSide;  // null: no key
    int selectX;
    int levelX;
};

class ButtonSideTest : public ScreenLayoutTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(ButtonSideTest, RightInAnyLetterCaseSelectsTheRightEdge) {
    const SideCase& c = GetParam();
    // With a null side no file is written, which keeps a missing key apart from the "empty" case,
    // where the key is present without a value.
    if (c.btnSide != nullptr)
        WriteSettings(std::string("[OSDUI]\nBtnSide=") + c.btnSide + "\n");
    EXPECT_EQ(LayOutSelect().screenX, c.selectX);
    EXPECT_EQ(LayOutBoth().screenX, c.levelX);
}

// On the right edge the selection window starts at 1920 - 31 - 1 = 1888, and the level window at
// 1920 - 98 - 147 - 1 = 1674. "RIGHTSIDE" stays on the left because the whole value has to match,
// not just its beginning.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonSideTest,
                         ::testing::Values(SideCase{"default", nullptr, 0, 98},
                                           SideCase{"upper", "RIGHT", 1888, 1674},
                                           SideCase{"lower", "right", 1888, 1674},
                                           SideCase{"mixed", "Right", 1888, 1674},
                                           SideCase{"other_text", "RIGHTSIDE", 0, 98},
                                           SideCase{"empty", "", 0, 98}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenLayoutTest, ResolutionSectionGivesTheDensitiesOfThatResolutionOnly) {
    WriteSettings(
        "[Resolution_1920x1080]\n"
        "HorzPixelsPerMm=4\n"
        "VertPixelsPerMm=3.5\n");
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.windowWidth, 55);   // 4 x 13.85
    // Fractions are cut off, not rounded: 325.752 becomes 325.
    EXPECT_EQ(s.btn1CentreY, 325);  // 93.072 x 3.5
    EXPECT_EQ(s.iconHeight, 31);    // 0.64 x 3.5 x 13.85
    const LevelWindowLayout u = LayOutBoth();
    EXPECT_EQ(u.cellWidthPixels, 55);
    // The level window takes the same section densities here: 3.5 x 13.85 = 48.475, cut to 48.
    EXPECT_EQ(u.cellHeightPixels, 48);
    EXPECT_TRUE(trace.captured().empty());

    // Swapping the sides changes the section name looked up, so the densities written above no
    // longer apply and the default width of 31 returns.
    screen.resolutionWidth = 1080;
    screen.resolutionHeight = 1920;
    EXPECT_EQ(LayOutSelect().windowWidth, 31);
    EXPECT_EQ(trace.captured(),
              L"Current screen Resolution_1080x1920 is not a pre-defined resolution!\n");
}

struct RatioCase {
    const char* name;
    const char* settings;
    int iconSizeX;
    int iconSizeY;
};

class IconSizeRatioTest : public ScreenLayoutTest,
                          public ::testing::WithParamInterface<RatioCase> {};

// An empty ratio in the resolution section counts as absent and lets the [OSDUI] one through, but
// text without a number counts as a value of zero and shrinks the icon to nothing.
TEST_P(IconSizeRatioTest, ResolutionRatioOverridesTheOsdUiOneWhenItHasAValue) {
    const RatioCase& c = GetParam();
    WriteSettings(c.settings);
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.iconWidth, c.iconSizeX);
    EXPECT_EQ(s.iconHeight, c.iconSizeY);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconSizeRatioTest,
    ::testing::Values(
        RatioCase{"osdui_only", "[OSDUI]\nIconSizeRatio=0.5\n", 15, 21},
        RatioCase{"resolution_overrides",
                  "[OSDUI]\nIconSizeRatio=0.5\n[Resolution_1920x1080]\nIconSizeRatio=0.8\n", 25,
                  34},
        RatioCase{"empty_falls_back",
                  "[OSDUI]\nIconSizeRatio=0.5\n[Resolution_1920x1080]\nIconSizeRatio=\n", 15, 21},
        RatioCase{"not_a_number_is_zero", "[Resolution_1920x1080]\nIconSizeRatio=big\n", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The two keys differ on purpose: the empty horizontal one keeps the default width of 31, while
// "none" makes the vertical density zero, so rows and icon heights collapse to 0.
TEST_F(ScreenLayoutTest, EmptyDensityKeysTakeTheDefaultsAndTextWithoutNumberGivesZero) {
    WriteSettings(
        "[Resolution_1920x1080]\n"
        "HorzPixelsPerMm=\n"
        "VertPixelsPerMm=none\n");
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.windowWidth, 31);
    EXPECT_EQ(s.btn1CentreY, 0);
    EXPECT_EQ(s.iconHeight, 0);
}

// Swapping the first two rows leaves the distance between them, and with it cell and icon sizes,
// unchanged. Only the positions that depend on the order of the rows turn negative.
TEST_F(ScreenLayoutTest, ReversedButtonsKeepThePitchAndGiveNegativeGaps) {
    WriteSettings("[OSDUI]\nyBtn1=106.922\nyBtn2=93.072\n");
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.windowWidth, 31);
    EXPECT_EQ(s.iconHeight, 27);
    EXPECT_EQ(s.btn1CentreY, 329);
    EXPECT_EQ(s.btn2CentreY, 286);
    // gap12 = (286 - 329 - 27) / 2 = -35, gap23 = (372 - 286 - 27) / 2 = 29
    EXPECT_EQ(s.screenY, 351);
    EXPECT_EQ(RectText(s.btn1IconRect), "5,-35,25,-8");
    EXPECT_EQ(RectText(s.btn2IconRect), "5,-78,25,-51");
    // Icon tops follow the differences between button rows: -35 + (286 - 329) = -78, then -78 +
    // (372 - 286) = 8.
    EXPECT_EQ(RectText(s.btn3IconRect), "5,8,25,35");
    // A separator lies one gap below the icon before it: -8 - 35 = -43, and -51 + 29 = -22 for the
    // second.
    EXPECT_EQ(s.separator1Y, -43);
    EXPECT_EQ(s.separator2Y, -22);
    // The third icon's bottom plus the second gap: 35 + 29 = 64.
    EXPECT_EQ(s.windowHeight, 64);
    EXPECT_EQ(screen.selectionWindowBottom, 414);
    EXPECT_EQ(LayOutBoth().cellWidthPixels, 49);
}

// Settings and screens far outside what a panel has. No window is larger than the screen, and
// every position, row and rectangle edge stays within two of the largest screen sides (32767), so
// that nothing built on them overflows; the conversions saturate instead of wrapping around.
struct BoundCase {
    const char* name;
    const char* settings;
    int screenWidth;
    int screenHeight;
    int selectWidth;
    int selectHeight;
    int levelWidth;
    int levelHeight;
};

class LayoutBoundTest : public ScreenLayoutTest, public ::testing::WithParamInterface<BoundCase> {
  protected:
    // Checks only the magnitude, because extreme settings may legitimately put a position left of
    // or above the screen.
    static void ExpectPlaced(int value, const char* what) {
        EXPECT_LE(std::abs(value), 65534) << what;
    }
    static void ExpectPlaced(const os::WindowRect& r, const char* what) {
        for (const int edge : {r.left, r.top, r.right, r.bottom})
            ExpectPlaced(edge, what);
    }
};

TEST_P(LayoutBoundTest, WindowsStayWithinWhatTheScreenCanShow) {
    const BoundCase& c = GetParam();
    WriteSettings(c.settings);
    screen.resolutionWidth = c.screenWidth;
    screen.resolutionHeight = c.screenHeight;
    const SelectionWindowLayout s = LayOutSelect();
    EXPECT_EQ(s.windowWidth, c.selectWidth);
    // The selection window is a single column, so its cell must be limited together with the
    // window.
    EXPECT_EQ(s.cellWidthPixels, c.selectWidth);
    EXPECT_EQ(s.windowHeight, c.selectHeight);
    for (const int value :
         {s.btn1CentreY, s.btn2CentreY, s.btn3CentreY, s.screenX, s.screenY, s.iconWidth,
          s.iconHeight, s.separator1Y, s.separator2Y, screen.selectionWindowBottom}) {
        ExpectPlaced(value, "selection window");
    }
    for (const os::WindowRect& r : {s.btn1IconRect, s.btn2IconRect, s.btn3IconRect})
        ExpectPlaced(r, "selection icon");

    LevelWindowLayout u;
    // Called directly because the selection layout above has already set the bottom row in screen.
    ComputeLevelWindowLayout(settings, trace, screen, u);
    EXPECT_EQ(u.windowWidth, c.levelWidth);
    EXPECT_EQ(u.windowHeight, c.levelHeight);
    EXPECT_EQ(RectText(u.clientRect),
              "0,0," + std::to_string(c.levelWidth - 1) + "," + std::to_string(c.levelHeight - 1));
    for (const int value :
         {u.screenX, u.screenY, u.cellWidthPixels, u.cellHeightPixels, u.iconWidth, u.iconHeight})
        ExpectPlaced(value, "level window");
    for (const os::WindowRect& r : {u.iconRect, u.levelBarRect, u.levelTextRect})
        ExpectPlaced(r, "level window rectangle");
}

// Width and height are limited separately: a horizontal density of 1e9 fills the 1920 pixels
// across, while the heights stay at 129 and 343 as without a profile. A negative screen width
// leaves windows of zero width with their usual heights.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutBoundTest,
    ::testing::Values(
        // Read as infinity: the pitch and every product with it saturate.
        BoundCase{"infinite_button_row", "[OSDUI]\nyBtn1=1e400\n", 1920, 1080, 1920, 0, 1920, 1080},
        BoundCase{"negative_infinite_button_row", "[OSDUI]\nyBtn1=-1e400\n", 1920, 1080, 1920, 1080,
                  1920, 1080},
        // Infinity minus infinity: a pitch that is no number gives zero-sized cells.
        BoundCase{"both_rows_infinite", "[OSDUI]\nyBtn1=1e400\nyBtn2=1e400\n", 1920, 1080, 0, 0, 0,
                  0},
        BoundCase{"density_of_a_billion", "[Resolution_1920x1080]\nHorzPixelsPerMm=1e9\n", 1920,
                  1080, 1920, 129, 1920, 343},
        // A slipped decimal point and densities of 300 pixels per millimetre.
        BoundCase{"slipped_decimal_point", "[OSDUI]\nyBtn2=1069.22\n", 1920, 1080, 1920, 129, 1920,
                  1080},
        BoundCase{"300_pixels_per_mm",
                  "[Resolution_1920x1080]\nHorzPixelsPerMm=300\nVertPixelsPerMm=300\n", 1920, 1080,
                  1920, 1080, 1920, 1080},
        // 2^31 pixels wide, read as an int; and the widest screen an int can hold.
        BoundCase{"screen_wider_than_an_int_on_the_right", "[OSDUI]\nBtnSide=RIGHT\n", INT_MIN,
                  1080, 0, 129, 0, 343},
        BoundCase{"widest_int_screen_on_the_right", "[OSDUI]\nBtnSide=RIGHT\n", INT_MAX, 1080, 31,
                  129, 147, 343}),
    [](const auto& info) { return std::string(info.param.name); });

// The same settings object serves both layouts with no reload between them, so the move from 0 to
// 1888 shows that the file's new content is picked up.
TEST_F(ScreenLayoutTest, ProfileIsReadAfreshOnEveryLayout) {
    EXPECT_EQ(LayOutSelect().screenX, 0);
    WriteSettings("[OSDUI]\nBtnSide=RIGHT\n");
    EXPECT_EQ(LayOutSelect().screenX, 1888);
}

}  // namespace
}  // namespace kelvra
