#pragma once
// The selection window: a narrow, semi-transparent, top-most window on the button edge, one cell
// per physical button and level with it, showing what each button does while the OSD is up
// (up, down, screen off). A press of button 1 or 2 shows its cell highlighted for a moment.
// It lets mouse input through and has no task-bar entry.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/outcome.h"
#include "os/graphics.h"
#include "osd/gdip_picture.h"
#include "osd/osd_context.h"
#include "osd/osd_window_style.h"
#include "osd/screen_layout.h"

namespace kelvra {

class OsdSelectionWindow {
  public:
    // Messages the window does not handle itself go here first, on the window's thread; a
    // value means handled.
    using MessageHook = std::function<std::optional<std::intptr_t>(
        std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

    static constexpr const wchar_t* kKind = L"KelvraSelectWnd";

    explicit OsdSelectionWindow(OsdContext& context);
    // Destroys the window, then the pictures.
    ~OsdSelectionWindow();
    OsdSelectionWindow(const OsdSelectionWindow&) = delete;
    OsdSelectionWindow& operator=(const OsdSelectionWindow&) = delete;

    // Lays the window out, creates it (alpha 10) and loads its icons. Fails with "Create
    // SelectWnd ERR" or "LoadPic(<path>) ERR" when the window or a picture cannot be made.
    Outcome<void> CreateSelectionWindow();
    // Has the cells of buttons 1 and 2 drawn afresh.
    int ShowUpDownIcons();
    // The pressed look of button 1 or 2: highlighted at once, cleared by a worker thread after
    // PresentBtnPressDuration.
    void PresentButtonPress(int button);
    // Draws the whole window.
    void Paint(os::IDeviceContext& dc);

    // The highlighted cell: 0 none, 1 or 2.
    int Highlight() const { return highlight_->load(); }
    void SetHighlight(int cell) { highlight_->store(cell); }
    void SetMessageHook(MessageHook hook) { hook_ = std::move(hook); }

    OsdContext& context() const { return context_; }

    os::WindowHandle windowHandle = 0;
    SelectionWindowLayout windowLayout;
    const int separatorInset = 4;
    const int separatorWidth = 1;
    const os::ColorRef backgroundColor = 0x000000;
    const os::ColorRef separatorColor = 0x595959;
    GdipPicture screenOffPicture;
    GdipPicture upPicture;
    GdipPicture downPicture;

  private:
    std::intptr_t WindowProc(os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam);
    void OnPaint(os::WindowHandle window);

    OsdContext& context_;
    // Shared with the clearing threads, which may still run when the window object is gone.
    std::shared_ptr<std::atomic<int>> highlight_ = std::make_shared<std::atomic<int>>(0);
    MessageHook hook_;
};

// Recomputes the window's geometry from the profile; with move, moves and sizes the window if
// it exists. Must run before LayoutLevelWindow.
int LayoutSelectionWindow(OsdSelectionWindow& window, bool move);

}  // namespace kelvra
