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
    SelectWndLayout LayOutSelect() {
        SelectWndLayout layout;
        ComputeSelectWndLayout(settings, trace, screen, layout);
        return layout;
    }
    UpDnWndLayout LayOutBoth() {
        LayOutSelect();
        UpDnWndLayout layout;
        ComputeUpDnWndLayout(settings, trace, screen, layout);
        return layout;
    }

    sim::SimDebugOutput trace;
    OsdScreen screen{1920, 1080, 0};
};

TEST_F(ScreenLayoutTest, SelectionWindowWithoutAProfile) {
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_yBtn1, 286);
    EXPECT_EQ(s.m_yBtn2, 329);
    EXPECT_EQ(s.m_yBtn3, 372);
    EXPECT_EQ(s.m_nCellWidth, 31);
    EXPECT_EQ(s.m_nWidth, 31);
    EXPECT_EQ(s.m_cxIcon, 20);
    EXPECT_EQ(s.m_cyIcon, 27);
    EXPECT_EQ(s.m_y, 265);
    EXPECT_EQ(RectText(s.m_rcBtn1), "5,8,25,35");
    EXPECT_EQ(RectText(s.m_rcBtn2), "5,51,25,78");
    EXPECT_EQ(RectText(s.m_rcBtn3), "5,94,25,121");
    EXPECT_EQ(s.m_ySep1, 43);
    EXPECT_EQ(s.m_ySep2, 86);
    EXPECT_EQ(s.m_nHeight, 129);
    EXPECT_EQ(s.m_x, 0);
    EXPECT_EQ(screen.g_nSelectWndBottom, 393);
    EXPECT_EQ(trace.captured(),
              L"Current screen Resolution_1920x1080 is not a pre-defined resolution!\n");
    // Each cell stands level with its button: the icon's centre within a pixel of its row.
    const int rows[3] = {s.m_yBtn1, s.m_yBtn2, s.m_yBtn3};
    const os::WindowRect icons[3] = {s.m_rcBtn1, s.m_rcBtn2, s.m_rcBtn3};
    for (int i = 0; i < 3; ++i) {
        const int centre = s.m_y + (icons[i].top + icons[i].bottom) / 2;
        EXPECT_LE(std::abs(centre - rows[i]), 1) << "button " << i + 1;
    }
}

TEST_F(ScreenLayoutTest, LevelWindowWithoutAProfileUsesItsOwnDensities) {
    const UpDnWndLayout u = LayOutBoth();
    EXPECT_EQ(u.m_nCellWidth, 49);
    EXPECT_EQ(u.m_nCellHeight, 49);
    EXPECT_EQ(u.m_nWidth, 147);
    EXPECT_EQ(u.m_nHeight, 343);
    EXPECT_EQ(u.m_x, 98);
    EXPECT_EQ(u.m_y, 50);
    EXPECT_EQ(u.m_cxIcon, 31);
    EXPECT_EQ(u.m_cyIcon, 31);
    EXPECT_EQ(RectText(u.m_rcIcon), "58,9,88,39");
    EXPECT_EQ(RectText(u.m_rcLevelBar), "61,73,84,317");
    EXPECT_EQ(RectText(u.m_rcLevelText), "84,147,147,245");
    EXPECT_EQ(RectText(u.m_rcClient), "0,0,146,342");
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
    if (c.btnSide != nullptr)
        WriteSettings(std::string("[OSDUI]\nBtnSide=") + c.btnSide + "\n");
    EXPECT_EQ(LayOutSelect().m_x, c.selectX);
    EXPECT_EQ(LayOutBoth().m_x, c.levelX);
}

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
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_nWidth, 55);  // 4 x 13.85
    EXPECT_EQ(s.m_yBtn1, 325);  // 93.072 x 3.5
    EXPECT_EQ(s.m_cyIcon, 31);  // 0.64 x 3.5 x 13.85
    const UpDnWndLayout u = LayOutBoth();
    EXPECT_EQ(u.m_nCellWidth, 55);
    EXPECT_EQ(u.m_nCellHeight, 48);
    EXPECT_TRUE(trace.captured().empty());

    screen.g_ScreenWidth = 1080;
    screen.g_ScreenHeight = 1920;
    EXPECT_EQ(LayOutSelect().m_nWidth, 31);
    EXPECT_EQ(trace.captured(),
              L"Current screen Resolution_1080x1920 is not a pre-defined resolution!\n");
}

struct RatioCase {
    const char* name;
    const char* settings;
    int cxIcon;
    int cyIcon;
};

class IconSizeRatioTest : public ScreenLayoutTest,
                          public ::testing::WithParamInterface<RatioCase> {};

TEST_P(IconSizeRatioTest, ResolutionRatioOverridesTheOsdUiOneWhenItHasAValue) {
    const RatioCase& c = GetParam();
    WriteSettings(c.settings);
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_cxIcon, c.cxIcon);
    EXPECT_EQ(s.m_cyIcon, c.cyIcon);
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

TEST_F(ScreenLayoutTest, EmptyDensityKeysTakeTheDefaultsAndTextWithoutNumberGivesZero) {
    WriteSettings(
        "[Resolution_1920x1080]\n"
        "HorzPixelsPerMm=\n"
        "VertPixelsPerMm=none\n");
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_nWidth, 31);
    EXPECT_EQ(s.m_yBtn1, 0);
    EXPECT_EQ(s.m_cyIcon, 0);
}

TEST_F(ScreenLayoutTest, ReversedButtonsKeepThePitchAndGiveNegativeGaps) {
    WriteSettings("[OSDUI]\nyBtn1=106.922\nyBtn2=93.072\n");
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_nWidth, 31);
    EXPECT_EQ(s.m_cyIcon, 27);
    EXPECT_EQ(s.m_yBtn1, 329);
    EXPECT_EQ(s.m_yBtn2, 286);
    // gap12 = (286 - 329 - 27) / 2 = -35, gap23 = (372 - 286 - 27) / 2 = 29
    EXPECT_EQ(s.m_y, 351);
    EXPECT_EQ(RectText(s.m_rcBtn1), "5,-35,25,-8");
    EXPECT_EQ(RectText(s.m_rcBtn2), "5,-78,25,-51");
    EXPECT_EQ(RectText(s.m_rcBtn3), "5,8,25,35");
    EXPECT_EQ(s.m_ySep1, -43);
    EXPECT_EQ(s.m_ySep2, -22);
    EXPECT_EQ(s.m_nHeight, 64);
    EXPECT_EQ(screen.g_nSelectWndBottom, 414);
    EXPECT_EQ(LayOutBoth().m_nCellWidth, 49);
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
    screen.g_ScreenWidth = c.screenWidth;
    screen.g_ScreenHeight = c.screenHeight;
    const SelectWndLayout s = LayOutSelect();
    EXPECT_EQ(s.m_nWidth, c.selectWidth);
    EXPECT_EQ(s.m_nCellWidth, c.selectWidth);
    EXPECT_EQ(s.m_nHeight, c.selectHeight);
    for (const int value : {s.m_yBtn1, s.m_yBtn2, s.m_yBtn3, s.m_x, s.m_y, s.m_cxIcon, s.m_cyIcon,
                            s.m_ySep1, s.m_ySep2, screen.g_nSelectWndBottom}) {
        ExpectPlaced(value, "selection window");
    }
    for (const os::WindowRect& r : {s.m_rcBtn1, s.m_rcBtn2, s.m_rcBtn3})
        ExpectPlaced(r, "selection icon");

    UpDnWndLayout u;
    ComputeUpDnWndLayout(settings, trace, screen, u);
    EXPECT_EQ(u.m_nWidth, c.levelWidth);
    EXPECT_EQ(u.m_nHeight, c.levelHeight);
    EXPECT_EQ(RectText(u.m_rcClient),
              "0,0," + std::to_string(c.levelWidth - 1) + "," + std::to_string(c.levelHeight - 1));
    for (const int value : {u.m_x, u.m_y, u.m_nCellWidth, u.m_nCellHeight, u.m_cxIcon, u.m_cyIcon})
        ExpectPlaced(value, "level window");
    for (const os::WindowRect& r : {u.m_rcIcon, u.m_rcLevelBar, u.m_rcLevelText})
        ExpectPlaced(r, "level window rectangle");
}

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

TEST_F(ScreenLayoutTest, ProfileIsReadAfreshOnEveryLayout) {
    EXPECT_EQ(LayOutSelect().m_x, 0);
    WriteSettings("[OSDUI]\nBtnSide=RIGHT\n");
    EXPECT_EQ(LayOutSelect().m_x, 1888);
}

}  // namespace
}  // namespace kelvra
