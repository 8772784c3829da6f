/*
 * Checks the on-screen level window on a simulated machine: how it is created and torn down, what
 * it draws for a brightness level, and how a step changes that level. The fixture creates the
 * window inside a simulated process. Tests then inspect it either through a recording device
 * context, which logs drawing calls as text in order, or through the pixels and desktop state the
 * machine holds after a paint. The doubles in sources supply the level and the failures, so a test
 * sets them before the action that uses them. The held level, shownBrightness, ties the parts
 * together: drawing stores what it read there, and a step starts from it.
 */
#include "osd/updn_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osd_test_doubles.h"
#include "osd_window_fixture.h"

namespace kelvra {
namespace {

using test::RectText;

// Pixels read back from the window are 0xAARRGGBB. The drawing log writes the same colours with
// red and blue swapped, as a COLORREF does, so kBlue 0085B9 appears there as B98500.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kGrey = 0xFFAAAAAA;
constexpr std::uint32_t kBlue = 0xFF0085B9;
constexpr std::uint32_t kBorder = 0xFF444444;

// The level window on a 1920 x 1080 screen without a profile, beside a selection window whose
// bottom row is 393: 147 x 343 at (98, 50), bar (61, 73, 84, 317), number (84, 147, 147, 245).
class UpDnWndTest : public test::OsdWindowTest {
  protected:
    UpDnWndTest() { screen.selectionWindowBottom = 393; }

    // Copies the outcome into members because the window is made in the simulated process while
    // the assertions run in the test body. The window object exists even when creation failed, so
    // the failure tests still have to reset it.
    void CreateWindow() {
        StartOsdProcess([this](OsdContext& context) {
            window = std::make_unique<OsdLevelWindow>(context);
            const Outcome<void> outcome = window->CreateLevelWindow();
            created = outcome.ok();
            creationError = outcome.error();
        });
    }
    // Laid out with move, in brightness mode, shown and painted.
    void CreateAndShow() {
        CreateWindow();
        ASSERT_TRUE(created);
        OnOsdThread([this] {
            os::Os& os = window->context().os;
            // Size and mode are set before the window is shown, so its first paint already has the
            // final layout and a brightness to draw.
            LayoutLevelWindow(*window, true);
            window->SetLevelMode(kLevelModeBrightness);
            os.windows.ShowWindow(window->windowHandle, true);
        });
    }
    // Coordinates count from the window's top left corner, not the screen's.
    std::uint32_t Pixel(int x, int y) {
        return machine.graphics().WindowSurface(window->windowHandle)->Pixel(x, y);
    }
    // Draws straight into the recorder, without a paint message or the window's surface, so a
    // hidden window can be checked too. The log has one line per recorded call.
    std::vector<std::string> DrawLevel() {
        std::vector<std::string> log;
        test::RecordingDeviceContext dc(log);
        window->DrawLevel(dc);
        return log;
    }

    std::unique_ptr<OsdLevelWindow> window;
    bool created = false;
    std::wstring creationError;
};

// Grey is the part above the level and blue the part below it, each as left,top,right,bottom
// inside the bar.
struct SplitCase {
    int level;  // -1: the read failed
    std::string grey;
    std::string blue;
};

class LevelBarTest : public UpDnWndTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LevelBarTest, SplitsTheBarAtTheLevelAndHoldsWhatItRead) {
    CreateWindow();
    ASSERT_TRUE(created);
    // Without a mode DrawLevel neither reads the source nor draws an icon, as the test before the
    // first show checks.
    window->levelMode = kLevelModeBrightness;
    sources.brightness = GetParam().level;
    // A failed read gives the text "-1", and -1 is also what the window then holds.
    const std::string number = std::to_string(GetParam().level);
    // The whole log is compared, so an added, missing or reordered call fails the test. The
    // background and border use 146 x 342, one less than the window's 147 x 343.
    const std::vector<std::string> expected = {
        "FillSolidRect 0,0,146,342 000000",
        "Save",
        "Pen 1 444444",
        "MoveTo 0,0",
        "LineTo 146,0",
        "LineTo 146,342",
        "LineTo 0,342",
        "LineTo 0,0",
        "FillSolidRect " + GetParam().grey + " AAAAAA",
        "FillSolidRect " + GetParam().blue + " B98500",
        "Font",
        "BkMode 1",
        "TextColor FFFFFF",
        "DrawText \"" + number + "\" 84,147,147,245 25",
        "Restore",
        // The 124 x 124 icon has the shape of the 30 x 30 rectangle: scaled down, no band.
        "DrawImage 124x124 58,9,30,30",
    };
    EXPECT_EQ(DrawLevel(), expected);
    EXPECT_EQ(window->shownBrightness, GetParam().level);
}

// The split row is the bar's top plus the share of its 244 rows that is not lit. Level 50 gives 73
// + 122 = 195, level 100 gives 73 and level 0 gives 317. Level -1 gives 101 hundredths, 246 rows
// after truncation, hence 319.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelBarTest,
    ::testing::Values(SplitCase{50, "61,73,84,195", "61,195,84,317"},
                      SplitCase{100, "61,73,84,73", "61,73,84,317"},
                      SplitCase{0, "61,73,84,317", "61,317,84,317"},
                      // The grey reaches past the bar by a hundredth of its height; the blue
                      // rectangle is upside down and covers nothing.
                      SplitCase{-1, "61,73,84,319", "61,319,84,317"}),
    [](const auto& info) {
        // GoogleTest names may hold only letters, digits and underscores, so the minus sign of -1
        // cannot be part of one.
        return info.param.level < 0 ? std::string("read_fails")
                                    : "level_" + std::to_string(info.param.level);
    });

TEST_F(UpDnWndTest, BeforeTheFirstShowItDrawsLevelZeroWithoutReadingOrIcon) {
    CreateWindow();
    ASSERT_TRUE(created);
    // A level unlike both 0 and the initial 100, so a read would show in the drawing or in the
    // held value.
    sources.brightness = 70;
    const std::vector<std::string> log = DrawLevel();
    EXPECT_NE(std::find(log.begin(), log.end(), "FillSolidRect 61,317,84,317 B98500"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawText \"0\" 84,147,147,245 25"), log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.starts_with("DrawImage"); }),
              0);
    EXPECT_EQ(window->shownBrightness, 100);  // XPBrightnessValue
}

TEST_F(UpDnWndTest, PaintGoesThroughAnOffScreenBitmapOfTheWindowSize) {
    CreateWindow();
    ASSERT_TRUE(created);
    std::vector<std::string> log;
    test::RecordingDeviceContext dc(log);
    window->Paint(dc);
    // Guards front() and back() against an empty log, and makes sure something lies between them:
    // all_of is true for an empty range.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "CreateMemoryContext 147x343");
    EXPECT_EQ(log.back(), "CopyFrom 0,0,147,343");
    // Everything between goes to the bitmap.
    EXPECT_TRUE(std::all_of(log.begin() + 1, log.end() - 1,
                            [](const std::string& line) { return line.starts_with("mem "); }));
}

TEST_F(UpDnWndTest, PaintedWindowShowsBorderBarSplitNumberAndIcon) {
    sources.brightness = 50;
    CreateAndShow();
    // The samples sit on both sides of each edge, since right and bottom are exclusive. At level
    // 50 row 194 is the last grey one, 195 the first blue, 316 the last blue, and 317 is
    // background again.
    EXPECT_EQ(Pixel(0, 0), kBorder);
    EXPECT_EQ(Pixel(0, 200), kBorder);
    EXPECT_EQ(Pixel(70, 342), kBorder);  // the bottom line shows once laid out with move
    EXPECT_EQ(Pixel(70, 72), kBlack);
    EXPECT_EQ(Pixel(61, 73), kGrey);
    EXPECT_EQ(Pixel(83, 194), kGrey);
    EXPECT_EQ(Pixel(61, 195), kBlue);
    EXPECT_EQ(Pixel(83, 316), kBlue);
    EXPECT_EQ(Pixel(70, 317), kBlack);
    EXPECT_EQ(Pixel(84, 250), kBlack);
    // White digits in the number's rectangle, and a light icon in the top row.
    int white = 0;
    // Stops at column 146 although the number's rectangle reaches 147, because the window laid out
    // with move is 146 wide.
    for (int y = 147; y < 245; ++y) {
        for (int x = 84; x < 146; ++x)
            white += Pixel(x, y) == 0xFFFFFFFF ? 1 : 0;
    }
    EXPECT_GT(white, 20);
    int lit = 0;
    // Tests the green byte. The bar's grey (AA) and blue (85) both stay below the C0 limit, so
    // neither could count as icon.
    for (int y = 9; y < 40; ++y) {
        for (int x = 58; x < 89; ++x)
            lit += ((Pixel(x, y) >> 8) & 0xFF) > 0xC0 ? 1 : 0;
    }
    EXPECT_GT(lit, 20);
}

TEST_F(UpDnWndTest, CreationLeavesTheWindowOnePixelShortAtFullAlphaListening) {
    CreateWindow();
    ASSERT_TRUE(created);
    const std::optional<sim::WindowInfo> info = machine.desktop().Describe(window->windowHandle);
    ASSERT_TRUE(info);
    // The full size would end at 98 + 147 = 245 and 50 + 343 = 393; creation ends one short in
    // both directions. The later layout with move gains the missing row but not the column.
    EXPECT_EQ(RectText(info->screenRect), "98,50,244,392");
    EXPECT_EQ(info->alpha, std::optional<std::uint8_t>(255));
    EXPECT_EQ(info->exStyle & kOsdWindowExStyle, kOsdWindowExStyle);
    EXPECT_EQ(sources.listenersStarted, 1);
    EXPECT_EQ(sources.listenerWindow, window->windowHandle);
    // A layout with move makes it (windowWidth - 1) x windowHeight.
    OnOsdThread([this] { LayoutLevelWindow(*window, true); });
    EXPECT_EQ(RectText(machine.desktop().Describe(window->windowHandle)->screenRect),
              "98,50,244,393");
    // Destroying the window is what stops the listener, and it happens on the thread that created
    // the window.
    OnOsdThread([this] { window.reset(); });
    EXPECT_EQ(sources.listenersStopped, 1);
}

TEST_F(UpDnWndTest, ListenerThatCannotBeMadeOrStartedDoesNotFailTheCreation) {
    const struct {
        bool noListener;
        const wchar_t* trace;
    } cases[] = {{true, L"Fail to new a CEventSink for WmiMonitorBrightnessEvent\n"},
                 {false, L"Fail to ListenToWmiEvent_Start(): no WMI\n"}};
    for (const auto& c : cases) {
        // With noListener set there is nothing to start, so listenerFails can stay true in both
        // cases and each still leaves its own trace.
        sources.noListener = c.noListener;
        sources.listenerFails = true;
        // Empties the capture so that a trace from the previous round cannot satisfy this one.
        machine.debugOutput().ClearCaptured();
        CreateWindow();
        EXPECT_TRUE(created);
        EXPECT_NE(machine.debugOutput().captured().find(c.trace), std::wstring::npos)
            << machine.debugOutput().captured();
        // The window goes first, while its process still runs; ending the process then lets the
        // next round start a new one.
        OnOsdThread([this] { window.reset(); });
        EndOsdProcess();
    }
}

TEST_F(UpDnWndTest, WindowOrPictureThatCannotBeMadeFailsTheCreation) {
    for (const char* step : {"CreateWindowExW", "GdipLoadImageFromFile"}) {
        // Fails just the next call of the named function, so each round breaks a single step. Both
        // steps report the same error text.
        machine.faults().FailNext(step, os::error::kNotEnoughMemory);
        CreateWindow();
        EXPECT_FALSE(created) << step;
        EXPECT_EQ(creationError, L"Create UpDn ERR") << step;
        OnOsdThread([this] { window.reset(); });
        EndOsdProcess();
    }
}

// Negative levels drop their remainder and so move toward zero: -7 gives 0, and -15 gives -10
// rather than -20.
TEST(RoundToTenTest, RoundsToTheNearestTenHalvesUpWithTheRemaindersSign) {
    const struct {
        int level;
        int rounded;
    } cases[] = {{94, 90}, {95, 100}, {105, 110}, {100, 100}, {0, 0},
                 {-3, 0},  {-7, 0},   {-15, -10}, {37, 40},   {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundToTen(c.level), c.rounded) << c.level;
}

// held is what the window remembers and read is what the monitor reports; they may differ. An
// empty set means that no level may be sent at all. result is both the return value and the level
// held afterwards.
struct StepCase {
    const char* name;
    int held;
    int read;  // -1: the read fails
    int step;
    std::optional<int> set;  // the level given to the monitor, if any
    int result;
};

class StepBrightnessTest : public UpDnWndTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepBrightnessTest, StepsTheHeldLevelRoundedAndWithinTheMonitorsRange) {
    const StepCase& c = GetParam();
    CreateWindow();
    ASSERT_TRUE(created);
    // Set after creation, so that the case's values are the ones the step finds.
    window->shownBrightness = c.held;
    sources.brightness = c.read;
    int result = 0;
    OnOsdThread([&] { result = window->StepBrightness(c.step); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(window->shownBrightness, c.result);
    if (c.set) {
        EXPECT_EQ(sources.levelsSet, std::vector<int>{*c.set});
    } else {
        EXPECT_TRUE(sources.levelsSet.empty());
    }
}

// A monitor already at the end the step points to, or at either end for step 0, is not set, and
// its reading replaces the held level: held 70, read 100 gives 100. Otherwise the held level, not
// the reading, is stepped, rounded and limited to 0 to 100: 84 + 10 = 94 gives 90, while 85 + 10 =
// 95 gives 100. After a failed read the held level stays.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepBrightnessTest,
    ::testing::Values(StepCase{"zero_at_full", 70, 100, 0, std::nullopt, 100},
                      StepCase{"zero_at_dark", 30, 0, 0, std::nullopt, 0},
                      StepCase{"up_at_full", 100, 100, 10, std::nullopt, 100},
                      StepCase{"down_at_dark", 0, 0, -10, std::nullopt, 0},
                      StepCase{"zero_reapplies_the_held_level", 40, 37, 0, 40, 40},
                      StepCase{"up_rounds_down", 84, 84, 10, 90, 90},
                      StepCase{"up_rounds_half_up", 85, 85, 10, 100, 100},
                      StepCase{"down_to_dark", 7, 7, -10, 0, 0},
                      // 95 + 10 = 105 rounds to 110: the monitor is given 100.
                      StepCase{"never_above_100", 95, 95, 10, 100, 100},
                      // A held -1 from a failed read: -11 rounds to -10, the monitor gets 0.
                      StepCase{"never_below_0", -1, 50, -10, 0, 0},
                      StepCase{"read_fails", 60, -1, 10, std::nullopt, 60},
                      // A held level near the end of an int ("XPBrightnessValue") rounds and
                      // steps without overflow.
                      StepCase{"held_near_the_int_limit_rounds", 2147483645, 50, 0, 100, 100},
                      StepCase{"held_near_the_int_limit_steps", 2147483640, 50, 10, 100, 100},
                      StepCase{"held_near_the_int_floor_steps", INT_MIN + 5, 50, -10, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The held level moves from 50 to 60 even though the monitor refused it, so a further step would
// start from 60.
TEST_F(UpDnWndTest, FailedSetIsTracedAndTheNewLevelHeld) {
    CreateWindow();
    ASSERT_TRUE(created);
    window->shownBrightness = 50;
    sources.setFails = true;
    machine.debugOutput().ClearCaptured();
    OnOsdThread([this] { window->StepBrightness(10); });
    EXPECT_EQ(window->shownBrightness, 60);
    EXPECT_NE(machine.debugOutput().captured().find(
                  L"Kelvra: SetBrightness(60) ERR: WmiSetBrightness failed\n"),
              std::wstring::npos);
}

TEST_F(UpDnWndTest, BrightnessEventRepaintsOnlyAVisibleWindow) {
    sources.brightness = 50;
    CreateAndShow();
    const os::WindowHandle handle = window->windowHandle;
    auto post = [this, handle] {
        OnOsdThread([this, handle] {
            window->context().os.windows.PostMessage(handle, {handle, kWmBrightnessEvent, 0, 0});
        });
    };
    sources.brightness = 100;
    post();
    // This pixel was grey at level 50, where blue starts at row 195; at 100 blue starts at row 73.
    // It therefore proves a repaint, not just a new held value.
    EXPECT_EQ(Pixel(61, 100), kBlue);
    EXPECT_EQ(window->shownBrightness, 100);

    OnOsdThread([this] { window->context().os.windows.ShowWindow(window->windowHandle, false); });
    // The held level staying at 100 shows that the hidden window did not read this 0.
    sources.brightness = 0;
    post();
    EXPECT_EQ(window->shownBrightness, 100);
}

TEST_F(UpDnWndTest, SessionInfoLinesStandAtTwoThreeAndFourCellHeights) {
    settings.showSessionIdOnOsd = 1;
    CreateWindow();
    ASSERT_TRUE(created);
    std::vector<std::string> log;
    // Runs on the OSD thread because the lines describe the calling process and thread: session
    // id, window station and desktop.
    OnOsdThread([&] {
        test::RecordingDeviceContext dc(log);
        window->DrawLevel(dc);
    });
    // The session lines come last in the drawing. Their rows 98, 147 and 196 are 2, 3 and 4 times
    // a cell height of 49.
    const std::vector<std::string> tail(log.end() - 3, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"TextOut 2,98 \"1\"", "TextOut 2,147 \"WinSta0\"",
                                              "TextOut 2,196 \"Default\""}));
}

TEST_F(UpDnWndTest, SessionInfoSaysNotAvailableAndLeavesOutNamesItCannotRead) {
    settings.showSessionIdOnOsd = 1;
    CreateWindow();
    ASSERT_TRUE(created);
    // Armed after creation, so that no call made while creating the window can use the failures
    // up. A missing session id still gets its line, as "N/A", whereas a missing desktop name gets
    // none.
    machine.faults().FailNext("ProcessIdToSessionId", os::error::kAccessDenied);
    machine.faults().FailNext("GetThreadDesktop", os::error::kAccessDenied);
    std::vector<std::string> log;
    OnOsdThread([&] {
        test::RecordingDeviceContext dc(log);
        window->DrawSessionInfo(dc);
    });
    EXPECT_EQ(log, (std::vector<std::string>{"TextOut 2,98 \"N/A\"", "TextOut 2,147 \"WinSta0\""}));
}

}  // namespace
}  // namespace kelvra
