#include "osd/gdip_picture.h"

#include "base/format_text.h"

namespace kelvra {
namespace {

// The load buffer holds a path of up to 259 characters and its terminator.
constexpr std::size_t kPathBuffer = 260;

int Width(const os::WindowRect& rect) {
    return rect.right - rect.left;
}

int Height(const os::WindowRect& rect) {
    return rect.bottom - rect.top;
}

}  // namespace

GdipPicture::GdipPicture(os::IGraphics& graphics, os::IUserInterface& ui)
    : graphics_(graphics), ui_(ui) {}

Outcome<void> GdipPicture::LoadPictureFromFile(std::wstring_view path) {
    loadedImage_.reset();
    // A longer path cannot be handed on whole: a cut one could name another file.
    if (path.size() >= kPathBuffer)
        return Fail(Format(L"LoadPictureFromFile(%s) ERR", path));
    os::Result<std::unique_ptr<os::IImage>> image = graphics_.LoadImage(path);
    if (!image.ok())
        return Fail(Format(L"LoadPictureFromFile(%s) ERR", path), image.error);
    if (image.value == nullptr)
        return Fail(Format(L"LoadPictureFromFile(%s) ERR", path));
    // GDI+ reads the size from the file's header and decodes the pixels when they are first
    // drawn: a picture larger than any icon (a small file can declare a huge one) is taken as
    // one that could not be decoded, before its pixels take the memory.
    if (image.value->GetWidth() > kLargestPictureSide ||
        image.value->GetHeight() > kLargestPictureSide) {
        return {};
    }
    loadedImage_ = std::move(image.value);
    return {};
}

bool GdipPicture::IsEmpty() const {
    if (loadedImage_ == nullptr)
        return true;
    // GDI+ reports sizes as unsigned numbers; read as signed ones, as the picture keeps them.
    return static_cast<int>(loadedImage_->GetWidth()) <= 0 ||
           static_cast<int>(loadedImage_->GetHeight()) <= 0;
}

int GdipPicture::FitRect(os::WindowRect& rect, int cx, int cy) {
    const int width = Width(rect);
    const int height = Height(rect);
    if (height <= 0 || cx <= 0 || cy <= 0)
        return kFitNothing;
    const double imageAspect = static_cast<double>(cx) / cy;
    const double rectAspect = static_cast<double>(width) / height;
    if (imageAspect == rectAspect)
        return kFitSameAspect;
    if (imageAspect > rectAspect) {
        const int newHeight = static_cast<int>(width / imageAspect);
        const int pad = (height - newHeight) / 2;
        rect.top += pad;
        rect.bottom -= pad;
        return kFitHeightReduced;
    }
    const int newWidth = static_cast<int>(height * imageAspect);
    const int pad = (width - newWidth) / 2;
    rect.left += pad;
    rect.right -= pad;
    return kFitWidthReduced;
}

bool GdipPicture::Draw(os::IDeviceContext& dc, const os::WindowRect& target) {
    if (IsEmpty())
        return false;
    const int w = static_cast<int>(loadedImage_->GetWidth());
    const int h = static_cast<int>(loadedImage_->GetHeight());
    os::WindowRect fitted = target;
    int result = kFitNothing;
    if (Width(target) > 0)
        result = FitRect(fitted, w, h);

    os::WindowRect image = fitted;
    if (w <= Width(fitted) && h <= Height(fitted)) {
        image.left = target.left + (Width(target) - w) / 2;
        image.top = target.top + (Height(target) - h) / 2;
        image.right = image.left + w;
        image.bottom = image.top + h;
        result = kNaturalSize;
    }

    // Each pair's first band reaches one pixel into the image, which covers it.
    if (result == kFitHeightReduced || result == kNaturalSize) {
        const os::BandRect bands[2] = {
            {target.left, target.top, Width(target), image.top - target.top + 1},
            {target.left, image.bottom, Width(target), target.bottom - image.bottom + 1}};
        dc.FillRectangles(kFillColor, bands);
    }
    if (result == kFitWidthReduced || result == kNaturalSize) {
        const os::BandRect bands[2] = {
            {target.left, target.top, image.left - target.left + 1, Height(target)},
            {image.right, target.top, target.right - image.right + 1, Height(target)}};
        dc.FillRectangles(kFillColor, bands);
    }

    const os::RealRect destination{static_cast<float>(image.left), static_cast<float>(image.top),
                                   static_cast<float>(Width(image)),
                                   static_cast<float>(Height(image))};
    if (dc.DrawImage(*loadedImage_, destination) != os::kGdipOk) {
        ui_.MessageBox(0, L"x DrawImage ERR", L"Kelvra", os::kMbOk);
        return false;
    }
    return true;
}

}  // namespace kelvra
