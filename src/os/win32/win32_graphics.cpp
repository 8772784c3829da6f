#include "os/win32/win32_graphics.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "os/win32/win32_api.h"
// GDI+ after the base headers it builds on.
#include <gdiplus.h>

namespace kelvra::win32 {
namespace {

HWND ToHwnd(os::WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}

RECT ToRect(const os::WindowRect& rect) {
    return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

class Win32Font final : public os::IFont {
  public:
    explicit Win32Font(HFONT font) : font_(font) {}
    // A context that selected this font holds only the raw handle, so the font must stay alive
    // while that context draws with it.
    ~Win32Font() override { ::DeleteObject(font_); }
    HFONT handle() const { return font_; }

  private:
    HFONT font_;
};

// A picture decoded by GDI+ from a stream over a copy of its file's bytes, which GDI+ may read
// for as long as the image lives; no image (and no size) when the file could not be read.
class Win32Image final : public os::IImage {
  public:
    Win32Image(Gdiplus::Image* image, IStream* bytes) : image_(image), bytes_(bytes) {}
    ~Win32Image() override {
        delete image_;
        if (bytes_ != nullptr)
            bytes_->Release();
    }
    Win32Image(const Win32Image&) = delete;
    Win32Image& operator=(const Win32Image&) = delete;
    // Gdiplus::Image's size queries are not const.
    std::uint32_t GetWidth() const override { return image_ != nullptr ? image_->GetWidth() : 0; }
    std::uint32_t GetHeight() const override { return image_ != nullptr ? image_->GetHeight() : 0; }
    Gdiplus::Image* native() const { return image_; }

  private:
    Gdiplus::Image* image_;
    IStream* bytes_;
};

// An icon is a few kilobytes; a file larger than this is taken as one that cannot be read.
constexpr LONGLONG kLargestPictureFile = 16 << 20;

// The whole file copied into movable memory, and the file closed again; no memory when the file
// cannot be read whole. Fails only when the memory cannot be had.
os::Result<HGLOBAL> CopyOfFile(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {nullptr};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        size.QuadPart > kLargestPictureFile) {
        ::CloseHandle(file);
        return {nullptr};
    }
    const auto length = static_cast<DWORD>(size.QuadPart);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, length);
    if (memory == nullptr) {
        ::CloseHandle(file);
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    }
    DWORD read = 0;
    void* bytes = ::GlobalLock(memory);
    const bool whole = ::ReadFile(file, bytes, length, &read, nullptr) && read == length;
    ::GlobalUnlock(memory);
    ::CloseHandle(file);
    if (!whole) {
        ::GlobalFree(memory);
        return {nullptr};
    }
    return {memory};
}

// A device context the object draws on; it puts the state it found back when it goes, deletes
// the pens it made, and then gives the device context back as it was obtained.
class Win32DeviceContext : public os::IDeviceContext {
  public:
    Win32DeviceContext(HDC dc, std::function<void(HDC)> release)
        : dc_(dc), initialState_(::SaveDC(dc)), release_(std::move(release)) {}
    // The order matters: going back to the level saved at construction also drops any SaveState
    // left open and deselects the pens, which GDI will not delete while they are selected. The
    // release comes last because the context is unusable after it.
    ~Win32DeviceContext() override {
        ::RestoreDC(dc_, initialState_);
        for (HPEN pen : pens_)
            ::DeleteObject(pen);
        release_(dc_);
    }
    // A copy would restore and release the same device context a second time.
    Win32DeviceContext(const Win32DeviceContext&) = delete;
    Win32DeviceContext& operator=(const Win32DeviceContext&) = delete;

    HDC handle() const { return dc_; }

    int GetDeviceCaps(int index) override { return ::GetDeviceCaps(dc_, index); }
    // An opaque ExtTextOutW without text fills the rectangle in the background color, so no brush
    // is needed. That color stays set and shows behind later text drawn in opaque mode.
    void FillSolidRect(const os::WindowRect& rect, os::ColorRef color) override {
        const RECT r = ToRect(rect);
        ::SetBkColor(dc_, color);
        ::ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    }
    void SelectSolidPen(int width, os::ColorRef color) override {
        HPEN pen = ::CreatePen(PS_SOLID, width, color);
        // The pen selected before stays in use.
        if (pen == nullptr)
            return;
        // Kept until destruction even when another pen replaces it, since a saved state may still
        // refer to it and RestoreState would select it again.
        pens_.push_back(pen);
        ::SelectObject(dc_, pen);
    }
    void MoveTo(int x, int y) override { ::MoveToEx(dc_, x, y, nullptr); }
    void LineTo(int x, int y) override { ::LineTo(dc_, x, y); }
    void SelectFont(const os::IFont& font) override {
        ::SelectObject(dc_, static_cast<const Win32Font&>(font).handle());
    }
    void SetBkMode(os::BkMode mode) override {
        ::SetBkMode(dc_, mode == os::BkMode::kTransparent ? TRANSPARENT : OPAQUE);
    }
    void SetTextColor(os::ColorRef color) override { ::SetTextColor(dc_, color); }
    void DrawText(std::wstring_view text, const os::WindowRect& rect,
                  std::uint32_t format) override {
        // DrawTextW may write to its rectangle, as it does with DT_CALCRECT; the change stays in
        // this copy and the caller does not see it. The explicit length means the text needs no
        // terminator.
        RECT r = ToRect(rect);
        ::DrawTextW(dc_, text.data(), static_cast<int>(text.size()), &r, format);
    }
    void TextOut(int x, int y, std::wstring_view text) override {
        ::TextOutW(dc_, x, y, text.data(), static_cast<int>(text.size()));
    }
    // Pairs with RestoreState, which pops the latest saved level. One restore too many would pop
    // the level the constructor saved.
    void SaveState() override { ::SaveDC(dc_); }
    void RestoreState() override { ::RestoreDC(dc_, -1); }

    // Returns the GDI+ status, where 0 is Ok. The Graphics object lives only for this call, so GDI
    // calls on the same context can follow.
    int FillRectangles(os::ArgbColor color, std::span<const os::BandRect> rects) override {
        std::vector<Gdiplus::Rect> native;
        native.reserve(rects.size());
        for (const os::BandRect& r : rects)
            native.emplace_back(r.x, r.y, r.width, r.height);
        Gdiplus::Graphics graphics(dc_);
        Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
        return static_cast<int>(
            graphics.FillRectangles(&brush, native.data(), static_cast<INT>(native.size())));
    }
    // The image is scaled to the destination's width and height, whatever its own pixel size.
    // Returns the GDI+ status.
    int DrawImage(const os::IImage& image, const os::RealRect& d) override {
        Gdiplus::Graphics graphics(dc_);
        const Gdiplus::RectF destination(d.x, d.y, d.width, d.height);
        return static_cast<int>(
            graphics.DrawImage(static_cast<const Win32Image&>(image).native(), destination));
    }

    os::Result<std::unique_ptr<os::IDeviceContext>> CreateMemoryContext(int width,
                                                                        int height) override;
    // The source is read from its top-left corner: x 10, y 20, width 100, height 50 copies source
    // columns 0 to 99 and rows 0 to 49 to (10, 20).
    void CopyFrom(os::IDeviceContext& source, int x, int y, int width, int height) override {
        ::BitBlt(dc_, x, y, width, height, static_cast<Win32DeviceContext&>(source).handle(), 0, 0,
                 SRCCOPY);
    }

  private:
    HDC dc_;
    int initialState_;
    std::function<void(HDC)> release_;
    std::vector<HPEN> pens_;
};

os::Result<std::unique_ptr<os::IDeviceContext>> Win32DeviceContext::CreateMemoryContext(
    int width, int height) {
    HDC memory = ::CreateCompatibleDC(dc_);
    if (memory == nullptr)
        return {nullptr, LastErrorOfFailedCall()};
    // Made compatible with dc_, not with the new memory context: that one starts with a 1x1
    // monochrome bitmap, and a bitmap modeled on it would be monochrome too.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc_, width, height);
    if (bitmap == nullptr) {
        // Saved first, because DeleteDC may change the last error.
        const os::SystemError error = LastErrorOfFailedCall();
        ::DeleteDC(memory);
        return {nullptr, error};
    }
    // The original bitmap must be selected back before the new one can be deleted, so the release
    // function keeps both. The constructor's SaveDC runs after this selection; its RestoreDC
    // therefore leaves the new bitmap in place for the release function to swap out.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    return {std::make_unique<Win32DeviceContext>(memory, [bitmap, previous](HDC dc) {
        ::SelectObject(dc, previous);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    })};
}

}  // namespace

// A null rect invalidates the whole client area.
os::SystemError Win32Graphics::InvalidateRect(os::WindowHandle window, const os::WindowRect* rect,
                                              bool erase) {
    RECT r{};
    if (rect != nullptr)
        r = ToRect(*rect);
    return ::InvalidateRect(ToHwnd(window), rect != nullptr ? &r : nullptr, erase ? TRUE : FALSE)
               ? os::error::kSuccess
               : LastErrorOfFailedCall();
}

os::SystemError Win32Graphics::RedrawWindow(os::WindowHandle window, std::uint32_t flags) {
    return ::RedrawWindow(ToHwnd(window), nullptr, nullptr, flags) ? os::error::kSuccess
                                                                   : LastErrorOfFailedCall();
}

// EndPaint needs the values BeginPaint filled in, so the release function holds a copy of the
// PAINTSTRUCT. Painting ends when the returned object is destroyed, which belongs inside the
// handling of the same WM_PAINT.
os::Result<std::unique_ptr<os::IDeviceContext>> Win32Graphics::BeginPaint(os::WindowHandle window) {
    PAINTSTRUCT paint{};
    HWND hwnd = ToHwnd(window);
    if (::BeginPaint(hwnd, &paint) == nullptr)
        return {nullptr, LastErrorOfFailedCall()};
    return {std::make_unique<Win32DeviceContext>(paint.hdc,
                                                 [hwnd, paint](HDC) { ::EndPaint(hwnd, &paint); })};
}

// The context is given back when the returned object is destroyed; ReleaseDC must run on the
// thread that called GetDC.
os::Result<std::unique_ptr<os::IDeviceContext>> Win32Graphics::GetDC(os::WindowHandle window) {
    HDC dc = ::GetDC(ToHwnd(window));
    if (dc == nullptr)
        return {nullptr, LastErrorOfFailedCall()};
    HWND hwnd = ToHwnd(window);
    return {std::make_unique<Win32DeviceContext>(
        dc, [hwnd](HDC released) { ::ReleaseDC(hwnd, released); })};
}

// GDI substitutes another font for a face it does not have, so success does not prove that the
// named face is installed.
os::Result<std::unique_ptr<os::IFont>> Win32Graphics::CreateFont(const os::FontSpec& spec) {
    const std::wstring face(spec.faceName);
    HFONT font =
        ::CreateFontW(spec.height, spec.width, spec.escapement, spec.orientation, spec.weight,
                      spec.italic, spec.underline, spec.strikeOut, spec.charSet, spec.outPrecision,
                      spec.clipPrecision, spec.quality, spec.pitchAndFamily, face.c_str());
    if (font == nullptr)
        return {nullptr, LastErrorOfFailedCall()};
    return {std::make_unique<Win32Font>(font)};
}

os::Result<std::unique_ptr<os::IImage>> Win32Graphics::LoadImage(std::wstring_view path) {
    // GDI+ keeps the file of an image made from its path open for as long as the image lives;
    // a running Kelvra's icons could then be neither replaced nor removed (by an upgrade or the
    // removal of the package). The image is decoded from a copy of the bytes instead.
    const os::Result<HGLOBAL> copy = CopyOfFile(std::wstring(path));
    if (!copy.ok())
        return {nullptr, copy.error};
    // A file that cannot be read gives an image without size, as one GDI+ cannot decode does.
    if (copy.value == nullptr)
        return {std::make_unique<Win32Image>(nullptr, nullptr)};
    IStream* bytes = nullptr;
    // The stream frees the memory when it is released.
    if (FAILED(::CreateStreamOnHGlobal(copy.value, TRUE, &bytes))) {
        ::GlobalFree(copy.value);
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    }
    // GDI+ objects live in GDI+'s own heap, which reports exhaustion with a null block rather
    // than an exception. The image object is made even for bytes GDI+ cannot decode; such an
    // image reports no size.
    void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Image));
    if (memory == nullptr) {
        bytes->Release();
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    }
    return {std::make_unique<Win32Image>(::new (memory) Gdiplus::Image(bytes), bytes)};
}

int Win32Graphics::GetSystemMetrics(int index) {
    return ::GetSystemMetrics(index);
}

}  // namespace kelvra::win32
