#pragma once
#include "os/graphics.h"

namespace kelvra::win32 {

// Painting and invalidation of windows, GDI device contexts, fonts and off-screen bitmaps, and
// GDI+ for the PNG images and their fills.
class Win32Graphics final : public os::IGraphics {
  public:
    os::SystemError InvalidateRect(os::WindowHandle window, const os::WindowRect* rect,
                                   bool erase) override;
    os::SystemError RedrawWindow(os::WindowHandle window, std::uint32_t flags) override;
    os::Result<std::unique_ptr<os::IDeviceContext>> BeginPaint(os::WindowHandle window) override;
    os::Result<std::unique_ptr<os::IDeviceContext>> GetDC(os::WindowHandle window) override;
    os::Result<std::unique_ptr<os::IFont>> CreateFont(const os::FontSpec& spec) override;
    os::Result<std::unique_ptr<os::IImage>> LoadImage(std::wstring_view path) override;
    int GetSystemMetrics(int index) override;
};

}  // namespace kelvra::win32
