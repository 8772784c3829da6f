/*
 * Checks the selection window in two ways. Paint is run against a recording device context to pin
 * the exact list of drawing calls, and the window is also shown on the simulated machine, where
 * its surface is read back pixel by pixel. The fixture creates the window inside the OSD process
 * and keeps the outcome in its fields, so creation has to come before anything that uses the
 * window. Work on the live window goes through OnOsdThread, while the test body advances time with
 * machine.Sleep and looks at the results.
 */
#include "osd/select_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "osd_test_doubles.h"
#include "osd_window_fixture.h"

namespace kelvra {
namespace {

using test::RectText;

// Surface pixels read back as 0xAARRGGBB with full alpha. The recorded drawing calls show the same
// colours as six digits without the alpha, so 0xFF595959 here is 595959 in the log.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kSeparator = 0xFF595959;
constexpr std::uint32_t kBorder = 0xFF444444;

// The selection window on a 1920 x 1080 screen without a profile: 31 x 129 at (0, 265),
// separators on rows 43 and 86.
class SelectWndTest : public test::OsdWindowTest {
  protected:
    void CreateWindow() {
        // The outcome is stored, not asserted, so the tests that make creation fail can share this
        // path and look at the error text.
        StartOsdProcess([this](OsdContext& context) {
            window = std::make_unique<OsdSelectionWindow>(context);
            const Outcome<void> outcome = window->CreateSelectionWindow();
            created = outcome.ok();
            creationError = outcome.error();
        });
    }
    // Sized as laid out, shown, opaque and painted.
    void CreateAndShow() {
        CreateWindow();
        ASSERT_TRUE(created);
        // Laying out comes first because a new window is only 30 x 128. Without it the right
        // border in column 30 and the bottom border in row 128 would have no pixels to check.
        OnOsdThread([this] {
            os::Os& os = window->context().os;
            LayoutSelectionWindow(*window, true);
            os.windows.SetLayeredWindowAttributes(window->windowHandle, 255);
            os.windows.ShowWindow(window->windowHandle, true);
            os.graphics.InvalidateRect(window->windowHandle, nullptr, true);
        });
    }
    std::uint32_t Pixel(int x, int y) {
        return machine.graphics().WindowSurface(window->windowHandle)->Pixel(x, y);
    }
    // The lightest green of the pixel and its eight neighbours.
    std::uint32_t LightestGreenAround(int x, int y) {
        // Green sits in bits 8 to 15, so 0xFF595959 gives 0x59. Taking the lightest of nine pixels
        // tolerates a shape that lands one pixel off after scaling. Coordinates must lie at least
        // one pixel inside the window, since x - 1 and y - 1 are read without a bounds check.
        std::uint32_t lightest = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx)
                lightest = std::max(lightest, (Pixel(x + dx, y + dy) >> 8) & 0xFF);
        }
        return lightest;
    }

    // Set before CreateSelectionWindow is called, so it is non-null even when creation fails.
    // Whether creation worked is told by created, not by this pointer.
    std::unique_ptr<OsdSelectionWindow> window;
    bool created = false;
    std::wstring creationError;
};

struct HighlightCase {
    int highlight;
    std::vector<std::string> fill;  // what is drawn after the background
};

class SelectWndPaintTest : public SelectWndTest,
                           public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(SelectWndPaintTest, DrawsBackgroundHighlightBorderIconsAndSeparators) {
    // The window is not laid out here and is still 30 x 128, yet the log must show 31 x 129: the
    // painted geometry does not follow the window's current size.
    CreateWindow();
    ASSERT_TRUE(created);
    window->SetHighlight(GetParam().highlight);
    std::vector<std::string> log;
    test::RecordingDeviceContext dc(log);
    window->Paint(dc);

    // The highlight fill belongs between background and border. It covers the full width from
    // column 0 to 30, so the border has to be drawn later or its sides would vanish under the
    // fill.
    std::vector<std::string> expected = {"FillSolidRect 0,0,31,129 000000"};
    expected.insert(expected.end(), GetParam().fill.begin(), GetParam().fill.end());
    // Fills list left, top, right, bottom, while images list x, y, width, height. GDI's LineTo
    // leaves out the end point, so a separator from 4 to 27 covers columns 4 to 26 and stays 4
    // pixels clear of both edges of the 31 columns.
    const std::vector<std::string> rest = {
        "Save",
        "Pen 1 444444",
        "MoveTo 0,0",
        "LineTo 30,0",
        "LineTo 30,128",
        "LineTo 0,128",
        "LineTo 0,0",
        // The shipped 80 x 108 icons have the shape of the 20 x 27 icon rectangles: scaled
        // down to fill them, with no band.
        "DrawImage 80x108 5,8,20,27",
        "DrawImage 80x108 5,51,20,27",
        "DrawImage 80x108 5,94,20,27",
        "Pen 1 595959",
        "MoveTo 4,43",
        "LineTo 27,43",
        "MoveTo 4,86",
        "LineTo 27,86",
        "Restore",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(log, expected);
}

// The bottom of a fill is exclusive: 42 ends the first highlight at row 41 and leaves row 42 black
// above the separator in row 43. Likewise 85 leaves row 85 black above row 86.
INSTANTIATE_TEST_SUITE_P(Highlights, SelectWndPaintTest,
                         ::testing::Values(HighlightCase{0, {}},
                                           // rows 0..41
                                           HighlightCase{1, {"FillSolidRect 0,0,31,42 595959"}},
                                           // rows 44..84
                                           HighlightCase{2, {"FillSolidRect 0,44,31,85 595959"}},
                                           // the screen-off cell is never highlighted
                                           HighlightCase{3, {}}),
                         [](const auto& info) {
                             return "highlight_" + std::to_string(info.param.highlight);
                         });

TEST_F(SelectWndTest, NewWindowIsOnePixelShortUntilLaidOutWithMove) {
    CreateWindow();
    ASSERT_TRUE(created);
    const auto info = machine.desktop().Describe(window->windowHandle);
    ASSERT_TRUE(info);
    // Right and bottom are exclusive, so this is 30 x 128 (393 - 265); after the layout it is 31 x
    // 129.
    EXPECT_EQ(RectText(info->screenRect), "0,265,30,393");
    EXPECT_EQ(info->alpha, std::optional<std::uint8_t>(10));
    EXPECT_EQ(info->exStyle & kOsdWindowExStyle, kOsdWindowExStyle);
    OnOsdThread([this] { LayoutSelectionWindow(*window, true); });
    EXPECT_EQ(RectText(machine.desktop().Describe(window->windowHandle)->screenRect),
              "0,265,31,394");
}

TEST_F(SelectWndTest, PaintedWindowShowsHighlightBorderSeparatorsAndIcons) {
    CreateAndShow();
    // No sleep follows, so the repaint with the highlight must be finished when OnOsdThread
    // returns.
    OnOsdThread([this] { window->PresentButtonPress(1); });
    EXPECT_EQ(Pixel(0, 0), kBorder);
    EXPECT_EQ(Pixel(30, 60), kBorder);    // right border
    EXPECT_EQ(Pixel(15, 128), kBorder);   // bottom border
    EXPECT_EQ(Pixel(2, 41), kSeparator);  // last highlighted row
    EXPECT_EQ(Pixel(2, 42), kBlack);
    EXPECT_EQ(Pixel(10, 43), kSeparator);
    EXPECT_EQ(Pixel(2, 43), kBlack);  // the separator stops 4 pixels from the edge
    EXPECT_EQ(Pixel(10, 86), kSeparator);
    EXPECT_EQ(Pixel(2, 60), kBlack);  // the cell of button 2 is not highlighted
    // The icons are light shapes: the middle of the up and down triangles, the power
    // symbol's bar.
    for (int row : {21, 65, 104})
        EXPECT_GT(LightestGreenAround(15, row), 0xC0u) << "icon at row " << row;
}

struct PressCase {
    std::uint32_t durationMs;
};

class PressedLookTest : public SelectWndTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressedLookTest, LastsThePressDurationAndAtMostOnePollLonger) {
    // Set before the process starts, so the window finds this duration whenever it reads it.
    settings.presentBtnPressDurationMs = GetParam().durationMs;
    CreateAndShow();
    OnOsdThread([this] { window->PresentButtonPress(2); });
    EXPECT_EQ(window->Highlight(), 2);
    EXPECT_EQ(Pixel(2, 60), kSeparator);
    machine.Sleep(GetParam().durationMs - 1);
    EXPECT_EQ(window->Highlight(), 2);
    // Together with the sleep above this reaches 50 ms past the duration. For 70 ms the highlight
    // must still be there at 69 and be gone by 120.
    machine.Sleep(51);
    EXPECT_EQ(window->Highlight(), 0);
    EXPECT_EQ(Pixel(2, 60), kBlack);  // painted again without it
}

INSTANTIATE_TEST_SUITE_P(Durations, PressedLookTest,
                         ::testing::Values(PressCase{200}, PressCase{1000}, PressCase{70}),
                         [](const auto& info) {
                             return std::to_string(info.param.durationMs) + "ms";
                         });

TEST_F(SelectWndTest, ClearingThreadOutlivesTheWindowHarmlessly) {
    CreateAndShow();
    OnOsdThread([this] {
        window->PresentButtonPress(1);
        // Destroyed in the same call that began the press, so the clearing is still pending when
        // the window goes.
        window.reset();
    });
    machine.Sleep(400);
    EXPECT_TRUE(machine.desktop().WindowsOf(machine.processes().back()->id()).empty());
}

TEST_F(SelectWndTest, ShowUpDnIconsRepaintsOnlyTheCellsOfButtonsOneAndTwo) {
    CreateAndShow();
    // Paint a marker over the whole window behind its back, then ask for the two cells.
    OnOsdThread([this] {
        auto dc = window->context().os.graphics.GetDC(window->windowHandle);
        // The colour here has red in its low byte, so 0x0000FF is red and reads back as
        // 0xFFFF0000.
        dc.value->FillSolidRect({0, 0, 31, 129}, 0x0000FF);
        window->ShowUpDownIcons();
    });
    EXPECT_EQ(Pixel(15, 9), kBlack);        // the first icon's cell, above the triangle
    EXPECT_EQ(Pixel(15, 52), kBlack);       // the second
    EXPECT_EQ(Pixel(15, 95), 0xFFFF0000u);  // the third was not drawn again
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);    // nor the rest
}

TEST_F(SelectWndTest, MissingIconLeavesItsCellEmpty) {
    // Removed before the window exists, so no earlier load can have picked it up.
    machine.files().Remove(test::kAppDirectory + L"Down.PNG");
    CreateWindow();
    ASSERT_TRUE(created);
    std::vector<std::string> log;
    test::RecordingDeviceContext dc(log);
    window->Paint(dc);
    EXPECT_EQ(std::count(log.begin(), log.end(), "DrawImage 80x108 5,51,20,27"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "DrawImage 80x108 5,94,20,27"), 1);
}

struct CreationFailure {
    // Both the name the fault injector knows and the suffix of the test name, so it may hold only
    // letters, digits and underscores.
    const char* step;
    const wchar_t* error;
};

class SelectWndCreationTest : public SelectWndTest,
                              public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(SelectWndCreationTest, FailureLeavesItsReason) {
    const CreationFailure& c = GetParam();
    machine.faults().FailNext(c.step, os::error::kNotEnoughMemory);
    CreateWindow();
    EXPECT_FALSE(created);
    EXPECT_EQ(creationError, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SelectWndCreationTest,
    ::testing::Values(CreationFailure{"CreateWindowExW", L"Create SelectWnd ERR"},
                      // The first picture loaded is the screen-off icon.
                      CreationFailure{"GdipLoadImageFromFile",
                                      L"LoadPic(C:\\Program Files\\Kelvra\\screen_off.PNG) ERR"}),
    [](const auto& info) { return std::string(info.param.step); });

}  // namespace
}  // namespace kelvra
