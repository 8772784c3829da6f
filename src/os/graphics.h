#pragma once
// Drawing: window painting and invalidation, device contexts with their pens, fonts and text,
// off-screen bitmaps, PNG images drawn scaled with their alpha channel, and the screen metrics.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "os/message_queue.h"
#include "os/result.h"
#include "os/windows.h"

namespace kelvra::os {

// A GDI colour: 0x00BBGGRR.
using ColorRef = std::uint32_t;
// A GDI+ colour: 0xAARRGGBB.
using ArgbColor = std::uint32_t;

inline constexpr std::uint32_t kWmPaint = 0x000F;
inline constexpr std::uint32_t kWmEraseBkgnd = 0x0014;

// RedrawWindow flags.
inline constexpr std::uint32_t kRdwInvalidate = 0x0001;
inline constexpr std::uint32_t kRdwErase = 0x0004;
inline constexpr std::uint32_t kRdwUpdateNow = 0x0100;

// DrawText formats.
inline constexpr std::uint32_t kDtCenter = 0x0001;
inline constexpr std::uint32_t kDtVCenter = 0x0004;
inline constexpr std::uint32_t kDtSingleLine = 0x0020;

// GetDeviceCaps and GetSystemMetrics indexes.
inline constexpr int kLogPixelsY = 90;
inline constexpr int kSmCxFullScreen = 16;
inline constexpr int kSmCyFullScreen = 17;

enum class BkMode { kTransparent = 1, kOpaque = 2 };

// GDI+ status codes: 0 is Ok, anything else a failure.
inline constexpr int kGdipOk = 0;
inline constexpr int kGdipGenericError = 1;
inline constexpr int kGdipInvalidParameter = 2;
inline constexpr int kGdipOutOfMemory = 3;

// A GDI+ integer rectangle: position and size.
struct BandRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const BandRect&) const = default;
};

// A GDI+ floating-point rectangle: position and size.
struct RealRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const RealRect&) const = default;
};

// What CreateFontW is given (LOGFONTW without its name buffer).
struct FontSpec {
    int height = 0;  // negative: the character height in pixels
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::wstring faceName;
};

class IFont {
  public:
    virtual ~IFont() = default;
};

// A GDI+ image. One whose file could not be opened or decoded exists but has no size.
class IImage {
  public:
    virtual ~IImage() = default;
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
};

// A device context: a window's client area while it paints, or an off-screen bitmap. Pen, font,
// background mode and text colour are its current drawing state.
class IDeviceContext {
  public:
    virtual ~IDeviceContext() = default;

    virtual int GetDeviceCaps(int index) = 0;
    virtual void FillSolidRect(const WindowRect& rect, ColorRef color) = 0;
    // A solid pen of this width and colour becomes the current one.
    virtual void SelectSolidPen(int width, ColorRef color) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A line from the current position to (x, y), the end point itself excluded.
    virtual void LineTo(int x, int y) = 0;
    virtual void SelectFont(const IFont& font) = 0;
    virtual void SetBkMode(BkMode mode) = 0;
    virtual void SetTextColor(ColorRef color) = 0;
    virtual void DrawText(std::wstring_view text, const WindowRect& rect, std::uint32_t format) = 0;
    virtual void TextOut(int x, int y, std::wstring_view text) = 0;
    // Keeps the drawing state; RestoreState puts the last one kept back.
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;

    // GDI+ on this device context; each returns a GDI+ status.
    virtual int FillRectangles(ArgbColor color, std::span<const BandRect> rects) = 0;
    virtual int DrawImage(const IImage& image, const RealRect& destination) = 0;

    // A memory device context compatible with this one, holding a compatible bitmap of the size.
    virtual Result<std::unique_ptr<IDeviceContext>> CreateMemoryContext(int width, int height) = 0;
    // Copies (0, 0, width, height) of the source to (x, y) here (BitBlt with SRCCOPY).
    virtual void CopyFrom(IDeviceContext& source, int x, int y, int width, int height) = 0;
};

class IGraphics {
  public:
    virtual ~IGraphics() = default;

    // Adds the rectangle (client coordinates; the whole client area when null) to the window's
    // update region; the owner thread's message retrieval then hands it a WM_PAINT.
    virtual SystemError InvalidateRect(WindowHandle window, const WindowRect* rect, bool erase) = 0;
    // kRdwInvalidate | kRdwErase | kRdwUpdateNow: invalidates the whole window and has it paint
    // before the call returns (on its owner thread, the caller waiting).
    virtual SystemError RedrawWindow(WindowHandle window, std::uint32_t flags) = 0;
    // Within WM_PAINT: the device context clipped to the update region, which becomes valid.
    // The paint ends when the object is destroyed.
    virtual Result<std::unique_ptr<IDeviceContext>> BeginPaint(WindowHandle window) = 0;
    // The window's client device context.
    virtual Result<std::unique_ptr<IDeviceContext>> GetDC(WindowHandle window) = 0;

    virtual Result<std::unique_ptr<IFont>> CreateFont(const FontSpec& spec) = 0;
    // A GDI+ image of the file. Only when no image object can be made at all (memory) does this
    // fail; a file that cannot be opened or decoded gives an image without size.
    virtual Result<std::unique_ptr<IImage>> LoadImage(std::wstring_view path) = 0;

    virtual int GetSystemMetrics(int index) = 0;
};

}  // namespace kelvra::os
