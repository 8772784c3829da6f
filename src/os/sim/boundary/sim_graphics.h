#pragma once
// Drawing on the virtual panel: each window paints into a surface of its own, and the screen is
// composed from them. A window's update region grows with every invalidation; its owner thread's
// message retrieval hands it a WM_PAINT once no posted message waits, as Windows does, and a
// paint that does not begin drawing leaves the region valid all the same.
//
// Only windows drawn through this service are tracked: a window becomes known with its first
// invalidation or device context. Showing or resizing a known window invalidates all of it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "os/graphics.h"
#include "os/sim/machine/cairo_surface.h"
#include "os/sim/machine/screen_compositor.h"

namespace kelvra::sim {

class VirtualMachine;

// The simulated desktop's metrics: a task bar of 40 pixels along the bottom and window
// captions of 23.
inline constexpr int kTaskBarHeight = 40;
inline constexpr int kCaptionHeight = 23;

class SimGraphics final : public os::IGraphics {
  public:
    explicit SimGraphics(VirtualMachine& machine) : machine_(machine) {}

    os::SystemError InvalidateRect(os::WindowHandle window, const os::WindowRect* rect,
                                   bool erase) override;
    os::SystemError RedrawWindow(os::WindowHandle window, std::uint32_t flags) override;
    os::Result<std::unique_ptr<os::IDeviceContext>> BeginPaint(os::WindowHandle window) override;
    os::Result<std::unique_ptr<os::IDeviceContext>> GetDC(os::WindowHandle window) override;
    os::Result<std::unique_ptr<os::IFont>> CreateFont(const os::FontSpec& spec) override;
    os::Result<std::unique_ptr<os::IImage>> LoadImage(std::wstring_view path) override;
    int GetSystemMetrics(int index) override;

    // --- For the window services and the message queues.

    // The window was shown, hidden, moved or resized.
    void WindowChanged(os::WindowHandle window);
    // Whether a window of the thread waits for its paint. Reads only this service's own
    // records, so that the scheduler may ask while it looks at the waits.
    bool HasPaint(std::uint32_t threadId) const;
    // The next window of the thread to paint; its update region moves to the paint.
    std::optional<os::WindowHandle> TakePaint(std::uint32_t threadId);

    // --- Host side.

    // The window's own surface as last painted; none for a window never drawn through here.
    std::shared_ptr<CairoSurface> WindowSurface(os::WindowHandle window) const;
    // The primary display as it looks now: every visible top-level window on the desktop, bottom
    // to top, blended with its layered alpha. The caller only reads it; once it has let it go,
    // the next composition draws into it again.
    std::shared_ptr<CairoSurface> ComposeScreen();

  private:
    struct Tracked {
        std::shared_ptr<CairoSurface> surface;
        std::uint32_t ownerThread = 0;
        bool visible = false;
        std::vector<os::WindowRect> invalid;
        // Handed to the paint under way, for its BeginPaint.
        std::vector<os::WindowRect> painting;
    };

    // The window's record, made and sized to the window now; none when the window is gone.
    Tracked* Track(os::WindowHandle window);
    void InvalidateAll(Tracked& tracked);
    std::vector<os::WindowRect> TakeRegion(Tracked& tracked);

    VirtualMachine& machine_;
    std::map<os::WindowHandle, Tracked> tracked_;
    // The last screen composed, composed into again once nobody holds it.
    ComposedScreen screen_;
};

}  // namespace kelvra::sim
