/*
 * Checks how a GdipPicture loads an image file, fits it to a target rectangle and draws it. A fake
 * graphics library maps paths to image sizes, and a recording device context writes each drawing
 * call as a line of text, so placement is compared as strings. FitRect is tested alone first, then
 * whole drawings, then loading, replacing and failing. A loaded file and a usable picture are
 * separate matters: a load can succeed and still leave the picture empty.
 */
#include "osd/gdip_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim/boundary/sim_desktop_services.h"
#include "osd_test_doubles.h"

namespace kelvra {
namespace {

using test::FakeGraphics;
using test::RecordingDeviceContext;

// The result tells what FitRect did: 2 when it reduced the height, 3 when it reduced the width, 1
// when the aspect already matched, and 0 when a size was not positive and the rectangle stayed as
// it was.
struct FitCase {
    const char* name;
    os::WindowRect rect;
    int cx;
    int cy;
    int result;
    os::WindowRect fitted;
};

class FitRectTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRectTest, ShrinksToTheImageAspectCentred) {
    const FitCase& c = GetParam();
    // FitRect changes the rectangle in place, so it works on a copy of the parameter.
    os::WindowRect rect = c.rect;
    EXPECT_EQ(GdipPicture::FitRect(rect, c.cx, c.cy), c.result);
    EXPECT_EQ(test::RectText(rect), test::RectText(c.fitted));
}

// In wider_image a 100x50 image meets a 40x40 rectangle: the height becomes 40 * 50 / 100 = 20,
// and the remaining 20 rows are split into 10 above and 10 below, giving rows 30 to 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitRectTest,
    ::testing::Values(FitCase{"wider_image", {10, 20, 50, 60}, 100, 50, 2, {10, 30, 50, 50}},
                      FitCase{"taller_image", {10, 20, 50, 60}, 50, 100, 3, {20, 20, 40, 60}},
                      FitCase{"same_aspect", {10, 20, 50, 60}, 80, 80, 1, {10, 20, 50, 60}},
                      // 41 / 2 = 20.5 rows truncate to 20; the pad (41 - 20) / 2 truncates to 10.
                      FitCase{"odd_pad_truncates", {0, 0, 41, 41}, 100, 50, 2, {0, 10, 41, 31}},
                      FitCase{"zero_height", {10, 20, 50, 20}, 100, 50, 0, {10, 20, 50, 20}},
                      FitCase{"negative_height", {10, 20, 50, 10}, 100, 50, 0, {10, 20, 50, 10}},
                      FitCase{"zero_image_width", {10, 20, 50, 60}, 0, 50, 0, {10, 20, 50, 60}},
                      FitCase{
                          "negative_image_height", {10, 20, 50, 60}, 50, -1, 0, {10, 20, 50, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is given by its edges, while the recorded calls show left, top, width and height:
// {10, 20, 50, 60} appears as 10,20,40,40.
struct DrawCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    os::WindowRect target;
    std::vector<std::string> calls;
};

class PictureDrawTest : public ::testing::TestWithParam<DrawCase> {
  protected:
    FakeGraphics graphics;
    sim::SimUserInterface ui;
    std::vector<std::string> log;
    // Writes into log, which is therefore declared before it and destroyed after it.
    RecordingDeviceContext dc{log};
};

TEST_P(PictureDrawTest, DrawsTheImageAndFillsTheUncoveredBands) {
    const DrawCase& c = GetParam();
    graphics.files[L"C:\\icon.PNG"] = {c.width, c.height};
    GdipPicture picture(graphics, ui);
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\icon.PNG").ok());
    EXPECT_TRUE(picture.Draw(dc, c.target));
    EXPECT_EQ(log, c.calls);
    // A drawing that succeeds must not bring up a message box.
    EXPECT_TRUE(ui.shown().empty());
}

// A 20x10 image in the 40x40 target lands at 10 + 10 = 20 and 20 + 15 = 35. The top band is 15 + 1
// = 16 high and so reaches one row under the image; the bottom band starts at 45 and ends at 61,
// one row past the target. The side bands do the same with 10 + 1 = 11 columns. The bands are
// filled before the image is drawn, so the image covers the overlap.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureDrawTest,
    ::testing::Values(
        // Natural size: every band one pixel wide, under the image's edge or just outside.
        DrawCase{"exactly_the_target_size",
                 40,
                 40,
                 {10, 20, 50, 60},
                 {"FillRectangles FF000040 10,20,40,1 10,60,40,1",
                  "FillRectangles FF000040 10,20,1,40 50,20,1,40", "DrawImage 40x40 10,20,40,40"}},
        DrawCase{
            "smaller_is_centred_not_enlarged",
            20,
            10,
            {10, 20, 50, 60},
            {"FillRectangles FF000040 10,20,40,16 10,45,40,16",
             "FillRectangles FF000040 10,20,11,40 40,20,11,40", "DrawImage 20x10 20,35,20,10"}},
        DrawCase{"larger_same_aspect_fills_the_target",
                 80,
                 80,
                 {10, 20, 50, 60},
                 {"DrawImage 80x80 10,20,40,40"}},
        DrawCase{
            "wider_is_scaled_with_bands_above_and_below",
            100,
            50,
            {10, 20, 50, 60},
            {"FillRectangles FF000040 10,20,40,11 10,50,40,11", "DrawImage 100x50 10,30,40,20"}},
        DrawCase{
            "taller_is_scaled_with_bands_left_and_right",
            50,
            100,
            {10, 20, 50, 60},
            {"FillRectangles FF000040 10,20,11,40 40,20,11,40", "DrawImage 50x100 20,20,20,40"}},
        DrawCase{"zero_height_target_is_used_unchanged",
                 100,
                 50,
                 {10, 20, 50, 20},
                 {"DrawImage 100x50 10,20,40,0"}},
        DrawCase{"zero_width_target_skips_the_fit",
                 100,
                 50,
                 {10, 20, 10, 60},
                 {"DrawImage 100x50 10,20,0,40"}},
        DrawCase{"negative_width_target_skips_the_fit",
                 100,
                 50,
                 {10, 20, 5, 60},
                 {"DrawImage 100x50 10,20,-5,40"}}),
    [](const auto& info) { return std::string(info.param.name); });

class PictureTest : public ::testing::Test {
  protected:
    FakeGraphics graphics;
    sim::SimUserInterface ui;
    std::vector<std::string> log;
    RecordingDeviceContext dc{log};
    // Built from graphics and ui, so it has to be declared after them.
    GdipPicture picture{graphics, ui};
};

TEST_F(PictureTest, NewPictureIsEmptyAndDrawsNothing) {
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_FALSE(picture.Draw(dc, {0, 0, 40, 40}));
    EXPECT_TRUE(log.empty());
}

// Success of the load means only that an image object was made; IsEmpty tells whether there is
// anything to draw.
TEST_F(PictureTest, FileThatCannotBeOpenedLoadsAsAnEmptyPicture) {
    EXPECT_TRUE(picture.LoadPictureFromFile(L"C:\\missing.PNG").ok());
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_FALSE(picture.Draw(dc, {0, 0, 40, 40}));
    EXPECT_TRUE(log.empty());
}

// One zero side is enough to make a picture empty, even when the other is a usable 40.
TEST_F(PictureTest, ImageWithOneSideZeroIsEmpty) {
    graphics.files[L"C:\\flat.PNG"] = {40, 0};
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\flat.PNG").ok());
    EXPECT_TRUE(picture.IsEmpty());
}

// GDI+ reads the size from the header and decodes the pixels when they are drawn: a small file
// can declare a picture of gigabytes. One larger than any icon is taken as one that could not be
// decoded, and is not kept.
TEST_F(PictureTest, PictureLargerThanAnyIconLoadsAsAnEmptyPicture) {
    // The limit holds for each side separately and includes 4096; one pixel more on either side is
    // refused.
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        bool empty;
    } cases[] = {{4096, 4096, false}, {4097, 10, true}, {10, 4097, true}, {100000, 100000, true}};
    for (const auto& c : cases) {
        // Each size gets a path of its own, which also appears as a separate entry in the fake's
        // files.
        const std::wstring path =
            L"C:\\" + std::to_wstring(c.width) + L"x" + std::to_wstring(c.height) + L".PNG";
        graphics.files[path] = {c.width, c.height};
        EXPECT_TRUE(picture.LoadPictureFromFile(path).ok()) << c.width << "x" << c.height;
        EXPECT_EQ(picture.IsEmpty(), c.empty) << c.width << "x" << c.height;
    }
}

TEST_F(PictureTest, NoImageObjectIsALoadFailureAndLeavesThePictureEmpty) {
    graphics.files[L"C:\\a.PNG"] = {40, 40};
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\a.PNG").ok());
    // Set only after a good load, so the picture holds an image that the failing load has to drop.
    graphics.outOfMemory = true;
    const Outcome<void> loaded = picture.LoadPictureFromFile(L"C:\\a.PNG");
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), L"LoadPictureFromFile(C:\\a.PNG) ERR");
    EXPECT_TRUE(picture.IsEmpty());
}

TEST_F(PictureTest, PathThatDoesNotFitTheBufferIsRefusedLikeAFailedLoad) {
    // 3 + 256 = 259 characters, which with the closing null make 260; one character more no longer
    // fits.
    const std::wstring longest = L"C:\\" + std::wstring(256, L'a');  // 259 characters
    graphics.files[longest] = {40, 40};
    EXPECT_TRUE(picture.LoadPictureFromFile(longest).ok());
    EXPECT_FALSE(picture.IsEmpty());

    const std::wstring tooLong = longest + L"b";
    graphics.files[tooLong] = {40, 40};
    const Outcome<void> loaded = picture.LoadPictureFromFile(tooLong);
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), L"LoadPictureFromFile(" + tooLong + L") ERR");
    // The image from the first load is gone too: a refused path does not leave the old picture in
    // place.
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(graphics.loads.size(), 1u);  // the long path never reached the platform
}

TEST_F(PictureTest, LoadingAgainReleasesTheFirstImage) {
    graphics.files[L"C:\\a.PNG"] = {40, 40};
    graphics.files[L"C:\\b.PNG"] = {20, 10};
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\a.PNG").ok());
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\b.PNG").ok());
    // Exactly one release: the first image is gone and the second is still held for the drawing
    // below.
    EXPECT_EQ(graphics.imagesReleased, 1);
    picture.Draw(dc, {0, 0, 20, 10});
    // Only the last entry matters, since bands may be filled before the image.
    EXPECT_EQ(log.back(), "DrawImage 20x10 0,0,20,10");
}

TEST_F(PictureTest, FailedDrawingShowsAMessageBoxAndReportsFailure) {
    graphics.files[L"C:\\a.PNG"] = {40, 40};
    ASSERT_TRUE(picture.LoadPictureFromFile(L"C:\\a.PNG").ok());
    // The image itself is loaded and valid, so the false result can come only from the drawing
    // call.
    dc.drawImageStatus = os::kGdipGenericError;
    EXPECT_FALSE(picture.Draw(dc, {0, 0, 40, 40}));
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].text, L"x DrawImage ERR");
    EXPECT_EQ(ui.shown()[0].style, os::kMbOk);
}

}  // namespace
}  // namespace kelvra
