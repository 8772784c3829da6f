#pragma once
// The level window: a top-most, layered window beside the selection window showing the screen
// brightness as a vertical bar with its number and the brightness icon above. Buttons 1 and 2
// step the brightness through it while the OSD is up, and it follows brightness changes made
// elsewhere through a listener of its own.
#include <cstdint>
#include <memory>

#include "base/outcome.h"
#include "os/graphics.h"
#include "osd/gdip_picture.h"
#include "osd/level_sources.h"
#include "osd/osd_context.h"
#include "osd/osd_window_style.h"
#include "osd/screen_layout.h"

namespace kelvra {

inline constexpr int kLevelModeBrightness = 11;

// The level rounded to a ten: the remainder (with the level's sign) is dropped, and a remainder
// of 5 or more adds ten (94 gives 90, 95 gives 100, -7 gives 0, -15 gives -10). In 64 bits, so
// that a held level near the end of an int (from "XPBrightnessValue") plus a step still rounds.
std::int64_t RoundToTen(std::int64_t level);

class OsdLevelWindow {
  public:
    static constexpr const wchar_t* kKind = L"KelvraUpDnWnd";

    // The held level starts at [OSDUI] XPBrightnessValue.
    explicit OsdLevelWindow(OsdContext& context);
    // Stops the listener, releases it and destroys the window.
    ~OsdLevelWindow();
    OsdLevelWindow(const OsdLevelWindow&) = delete;
    OsdLevelWindow& operator=(const OsdLevelWindow&) = delete;

    // Lays the window out, creates it (alpha 255), loads its icon, makes its font and starts
    // its listener. Fails with "Create UpDn ERR" when the window or the picture cannot be made;
    // a listener that cannot start is only traced.
    Outcome<void> CreateLevelWindow();
    int SetLevelMode(int mode);
    // Steps the held level by `step`, sets it and returns the new level; 0 re-applies it.
    int StepBrightness(int step);
    void InvalidateLevel();

    // One paint: DrawLevel into an off-screen bitmap, copied onto the paint device context.
    void Paint(os::IDeviceContext& paintDc);
    void DrawLevel(os::IDeviceContext& dc);
    void DrawSessionInfo(os::IDeviceContext& dc);

    OsdContext& context() const { return context_; }

    os::WindowHandle windowHandle = 0;
    LevelWindowLayout windowLayout;
    std::unique_ptr<os::IFont> levelFont;
    GdipPicture brightnessPicture;
    int levelMode = 0;
    int shownBrightness = 100;
    std::unique_ptr<IBrightnessListener> brightnessListener;

  private:
    std::intptr_t WindowProc(os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam);
    void MakeFont();
    void StartListener();

    OsdContext& context_;
};

// Recomputes the window's geometry from the profile and the selection window's bottom row;
// with move, moves the window if it exists (one pixel narrower than its painted area).
int LayoutLevelWindow(OsdLevelWindow& window, bool move);

}  // namespace kelvra
