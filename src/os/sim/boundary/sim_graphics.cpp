/*
 * Keeps a surface and a pending update region for windows that are drawn on, and composes the
 * screen from those surfaces. Track makes or refreshes a window's record from the desktop, and the
 * calls that invalidate or draw go through it first. Invalid rectangles collect in `invalid`, move
 * to `painting` when a WM_PAINT is sent or handed out, and end as the clip of BeginPaint's device
 * context. HasPaint and TakePaint answer the message retrieval, which NotifyPaint wakes to look
 * again. Calls that return an error ask the fault injector first, so an injected failure changes
 * no record.
 */
#include "os/sim/boundary/sim_graphics.h"

#include "os/sim/boundary/sim_device_context.h"
#include "os/sim/machine/screen_compositor.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {

namespace {

constexpr std::uint32_t kNewSurface = 0xFF000000;  // a new window's area is black
// Fills in for a visible window that has no surface yet when the screen is composed.
constexpr std::uint32_t kUndrawnWindow = 0xFFF0F0F0;
// Beyond this many rectangles an update region is kept as their bounding box.
constexpr std::size_t kMostRegionRects = 16;

int Width(const os::WindowRect& rect) {
    return rect.right - rect.left;
}

int Height(const os::WindowRect& rect) {
    return rect.bottom - rect.top;
}

// Needs at least one rectangle, since it starts from the first. (0, 0, 10, 10) and (50, 20, 60,
// 40) give (0, 0, 60, 40), which also covers area that neither of them had.
os::WindowRect Bounds(const std::vector<os::WindowRect>& rects) {
    os::WindowRect bounds = rects.front();
    for (const os::WindowRect& r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}

}  // namespace

// Brings the record in line with the desktop: owner thread, visibility and surface size. A window
// that is gone loses its record, so a pointer from an earlier call must not be used after this
// one.
SimGraphics::Tracked* SimGraphics::Track(os::WindowHandle window) {
    VirtualDesktop& desktop = machine_.desktop();
    VirtualDesktop::WindowPtr record = desktop.Find(window);
    if (!record) {
        tracked_.erase(window);
        return nullptr;
    }
    auto [entry, added] = tracked_.try_emplace(window);
    // A destroyed window (also one of an ended process) is looked at again only by chance, so
    // its surface would stay for the whole run: each new window drops those of windows gone.
    if (added) {
        // Erasing other entries of a std::map leaves `entry` valid; the new window is skipped, as
        // it was found just above.
        std::erase_if(tracked_, [&desktop, window](const auto& other) {
            return other.first != window && !desktop.Find(other.first);
        });
    }
    Tracked& tracked = entry->second;
    tracked.ownerThread = record->threadId;
    tracked.visible = desktop.IsVisible(*record);
    const os::WindowRect rect = desktop.ScreenRect(*record);
    // A side of zero or less counts as 1 here. This has to agree with the size Create gives such a
    // surface, or each call would replace the surface and invalidate the window again.
    if (tracked.surface == nullptr || tracked.surface->width() != std::max(Width(rect), 1) ||
        tracked.surface->height() != std::max(Height(rect), 1)) {
        // A new size is drawn afresh, all of it.
        tracked.surface = CairoSurface::Create(Width(rect), Height(rect), kNewSurface);
        InvalidateAll(tracked);
    }
    // Its visibility may have changed with it.
    machine_.messages().NotifyPaint(tracked.ownerThread);
    return &tracked;
}

// One rectangle over the whole surface replaces the list, as it covers whatever was there. The
// surface must exist already; `painting` is left alone.
void SimGraphics::InvalidateAll(Tracked& tracked) {
    tracked.invalid.assign(
        1, os::WindowRect{0, 0, tracked.surface->width(), tracked.surface->height()});
    machine_.messages().NotifyPaint(tracked.ownerThread);
}

// Joins what was handed to the paint with what became invalid since, and leaves both lists empty
// so that the same area is not painted twice.
std::vector<os::WindowRect> SimGraphics::TakeRegion(Tracked& tracked) {
    std::vector<os::WindowRect> region = std::move(tracked.painting);
    region.insert(region.end(), tracked.invalid.begin(), tracked.invalid.end());
    tracked.painting.clear();
    tracked.invalid.clear();
    return region;
}

// A null rectangle means the whole window. An empty one adds nothing but still succeeds, and the
// erase flag has no effect. On a window's first use Track has already invalidated all of it.
os::SystemError SimGraphics::InvalidateRect(os::WindowHandle window, const os::WindowRect* rect,
                                            bool) {
    if (auto error = machine_.faults().Take("InvalidateRect"))
        return *error;
    Tracked* tracked = Track(window);
    if (tracked == nullptr)
        return os::error::kInvalidWindowHandle;
    if (rect == nullptr) {
        InvalidateAll(*tracked);
        return os::error::kSuccess;
    }
    if (Width(*rect) > 0 && Height(*rect) > 0)
        tracked->invalid.push_back(*rect);
    // Sixteen rectangles are kept as they are; the seventeenth turns the list into one, and
    // counting starts again from there.
    if (tracked->invalid.size() > kMostRegionRects)
        tracked->invalid.assign(1, Bounds(tracked->invalid));
    machine_.messages().NotifyPaint(tracked->ownerThread);
    return os::error::kSuccess;
}

os::SystemError SimGraphics::RedrawWindow(os::WindowHandle window, std::uint32_t flags) {
    if (auto error = machine_.faults().Take("RedrawWindow"))
        return *error;
    Tracked* tracked = Track(window);
    if (tracked == nullptr)
        return os::error::kInvalidWindowHandle;
    if ((flags & os::kRdwInvalidate) != 0)
        InvalidateAll(*tracked);
    // Without the update-now flag the region stays in `invalid` for the thread's own message
    // retrieval. A hidden window or an empty region gets no WM_PAINT at all.
    if ((flags & os::kRdwUpdateNow) == 0 || !tracked->visible || tracked->invalid.empty())
        return os::error::kSuccess;
    // Painted now, on the window's own thread, the caller waiting.
    tracked->painting.insert(tracked->painting.end(), tracked->invalid.begin(),
                             tracked->invalid.end());
    // Emptied before the send, so that message retrieval does not hand out a second WM_PAINT for
    // the same region. `tracked` is not used after the send, because the window's handler may
    // destroy the window.
    tracked->invalid.clear();
    machine_.desktop().Send(window, os::kWmPaint, 0, 0);
    return os::error::kSuccess;
}

// Track runs before the region is taken: if the window was resized since the WM_PAINT, the new
// surface comes with a region that covers all of it. With nothing invalid the clip is an empty
// list, which is not the same as the missing clip of GetDC.
os::Result<std::unique_ptr<os::IDeviceContext>> SimGraphics::BeginPaint(os::WindowHandle window) {
    if (auto error = machine_.faults().Take("BeginPaint"))
        return {nullptr, *error};
    Tracked* tracked = Track(window);
    if (tracked == nullptr)
        return {nullptr, os::error::kInvalidWindowHandle};
    return {std::make_unique<SimDeviceContext>(tracked->surface, machine_.faults(),
                                               TakeRegion(*tracked))};
}

// Draws without a clip and leaves the update region pending, so a later WM_PAINT still comes for
// it.
os::Result<std::unique_ptr<os::IDeviceContext>> SimGraphics::GetDC(os::WindowHandle window) {
    if (auto error = machine_.faults().Take("GetDC"))
        return {nullptr, *error};
    Tracked* tracked = Track(window);
    if (tracked == nullptr)
        return {nullptr, os::error::kInvalidWindowHandle};
    return {std::make_unique<SimDeviceContext>(tracked->surface, machine_.faults())};
}

os::Result<std::unique_ptr<os::IFont>> SimGraphics::CreateFont(const os::FontSpec& spec) {
    if (auto error = machine_.faults().Take("CreateFontW"))
        return {nullptr, *error};
    return {std::make_unique<SimFont>(spec)};
}

os::Result<std::unique_ptr<os::IImage>> SimGraphics::LoadImage(std::wstring_view path) {
    if (auto error = machine_.faults().Take("GdipLoadImageFromFile"))
        return {nullptr, *error};
    const std::optional<std::vector<std::uint8_t>> bytes = machine_.files().ReadFile(path);
    // A missing, empty or undecodable file still gives an image object, one without size.
    std::shared_ptr<CairoSurface> decoded;
    if (bytes)
        decoded = CairoSurface::FromPng(*bytes);
    return {std::make_unique<SimImage>(std::move(decoded))};
}

int SimGraphics::GetSystemMetrics(int index) {
    const std::optional<os::DisplayMode> mode = machine_.displays().PrimaryMode();
    if (!mode)
        return 0;
    switch (index) {
        case os::kSmCxFullScreen:
            return static_cast<int>(mode->pelsWidth);
        case os::kSmCyFullScreen:
            // The height left between caption and task bar: a mode 1080 pixels high gives 1080 -
            // 40 - 23 = 1017. The width is not reduced.
            return static_cast<int>(mode->pelsHeight) - kTaskBarHeight - kCaptionHeight;
        default:
            return 0;
    }
}

void SimGraphics::WindowChanged(os::WindowHandle window) {
    auto it = tracked_.find(window);
    if (it == tracked_.end())
        return;
    // Read before Track, which overwrites the flag and may erase the entry that `it` points to.
    const bool wasVisible = it->second.visible;
    Tracked* tracked = Track(window);
    // Windows drop a hidden window's pending paint; showing it paints all of it.
    if (tracked != nullptr && tracked->visible && !wasVisible)
        InvalidateAll(*tracked);
}

// Visibility is as Track last saw it, so a destroyed window can still count here. TakePaint then
// drops its record and the thread goes back to waiting.
bool SimGraphics::HasPaint(std::uint32_t threadId) const {
    for (const auto& [handle, tracked] : tracked_) {
        if (tracked.ownerThread == threadId && tracked.visible && !tracked.invalid.empty())
            return true;
    }
    return false;
}

// Goes through the windows in handle order and takes the first with something to paint, so one
// call yields one window. Its region is no longer invalid from here on, whether or not the handler
// calls BeginPaint.
std::optional<os::WindowHandle> SimGraphics::TakePaint(std::uint32_t threadId) {
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        Tracked& tracked = it->second;
        if (tracked.ownerThread != threadId || !tracked.visible || tracked.invalid.empty()) {
            ++it;
            continue;
        }
        // The desktop is asked only for a window about to be returned, so no WM_PAINT goes to a
        // handle that no longer exists.
        if (!machine_.desktop().Find(it->first)) {
            it = tracked_.erase(it);
            continue;
        }
        tracked.painting.insert(tracked.painting.end(), tracked.invalid.begin(),
                                tracked.invalid.end());
        tracked.invalid.clear();
        return it->first;
    }
    return std::nullopt;
}

// Looks up without Track, so it neither starts tracking a window nor resizes its surface.
std::shared_ptr<CairoSurface> SimGraphics::WindowSurface(os::WindowHandle window) const {
    auto it = tracked_.find(window);
    return it == tracked_.end() ? nullptr : it->second.surface;
}

// Without a primary display the screen is composed at size 0 by 0.
std::shared_ptr<CairoSurface> SimGraphics::ComposeScreen() {
    const std::optional<os::DisplayMode> mode = machine_.displays().PrimaryMode();
    const int width = mode ? static_cast<int>(mode->pelsWidth) : 0;
    const int height = mode ? static_cast<int>(mode->pelsHeight) : 0;
    VirtualDesktop& desktop = machine_.desktop();
    std::vector<ScreenLayer> layers;
    const std::vector<VirtualDesktop::WindowPtr> frontToBack = desktop.TopLevel(std::nullopt);
    // The list runs front to back, so it is walked in reverse: later layers are drawn over earlier
    // ones.
    for (auto it = frontToBack.rbegin(); it != frontToBack.rend(); ++it) {
        const VirtualWindow& window = **it;
        if (!desktop.IsVisible(window))
            continue;
        const os::WindowRect rect = desktop.ScreenRect(window);
        std::shared_ptr<CairoSurface> surface = WindowSurface(window.handle);
        // This plain surface is made for the one composition and not stored, so the window stays
        // untracked.
        if (surface == nullptr)
            surface = CairoSurface::Create(Width(rect), Height(rect), kUndrawnWindow);
        // A layered window shows nothing until its opacity is set.
        std::uint8_t alpha = 255;
        if ((window.exStyle & os::kWsExLayered) != 0)
            alpha = window.alpha.value_or(0);
        layers.push_back(
            {std::move(surface), rect.left, rect.top, Width(rect), Height(rect), alpha});
    }
    // The qualifier selects the namespace's function; the bare name would find this member.
    return sim::ComposeScreen(screen_, width, height, layers);
}

}  // namespace kelvra::sim
