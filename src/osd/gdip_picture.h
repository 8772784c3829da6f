#pragma once
// One PNG picture, loaded once and drawn into a rectangle of a device context: scaled down to
// fit with its aspect ratio kept, or at its natural size when it is small enough, centred, with
// the uncovered bands of the rectangle filled.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "os/graphics.h"
#include "os/user_interface.h"

namespace kelvra {

class GdipPicture {
  public:
    // What FitRect did to the rectangle.
    enum FitResult {
        kFitNothing = 0,
        kFitSameAspect = 1,
        kFitHeightReduced = 2,
        kFitWidthReduced = 3
    };
    // Draw's own marker: the image is drawn at its natural size, bands on all four sides.
    static constexpr int kNaturalSize = 9;
    // The colour of the uncovered bands: opaque dark blue.
    static constexpr os::ArgbColor kFillColor = 0xFF000040;
    // A picture wider or higher than this loads as an empty one.
    static constexpr std::uint32_t kLargestPictureSide = 4096;

    GdipPicture(os::IGraphics& graphics, os::IUserInterface& ui);
    GdipPicture(const GdipPicture&) = delete;
    GdipPicture& operator=(const GdipPicture&) = delete;

    // Replaces the image with the file's. True also when the file cannot be opened or decoded,
    // or holds a picture larger than kLargestPictureSide (the picture is then empty); false only
    // when no image could be made at all, or when the path does not fit the 260-character buffer,
    // with the reason ("LoadPictureFromFile(<path>) ERR").
    Outcome<void> LoadPictureFromFile(std::wstring_view path);
    // False, drawing nothing, when the picture is empty; false after a message box when GDI+
    // could not draw the image.
    bool Draw(os::IDeviceContext& dc, const os::WindowRect& target);
    bool IsEmpty() const;

    // Shrinks rect to the aspect ratio cx : cy, centred.
    static int FitRect(os::WindowRect& rect, int cx, int cy);

  private:
    os::IGraphics& graphics_;
    os::IUserInterface& ui_;
    std::unique_ptr<os::IImage> loadedImage_;
};

}  // namespace kelvra
