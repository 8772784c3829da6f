#pragma once
// The OSD windows' pixel geometry, computed from the screen layout profile: the button
// positions in millimetres along the button edge ([OSDUI]) and the pixel densities of the
// current resolution ("Resolution_WxH"). The selection window goes first: the level window is
// placed against its bottom row.
#include "os/debug_output.h"
#include "os/windows.h"
#include "osd/osd_profile.h"

namespace kelvra {

// The selection window: one cell wide, three cells stacked, each level with its button.
struct SelectionWindowLayout {
    int btn1CentreY = 372;  // screen rows of the button centres
    int btn2CentreY = 412;
    int btn3CentreY = 452;
    int screenX = 0;  // screen position
    int screenY = 100;
    int cellWidthPixels = 40;
    int windowWidth = 40;
    int windowHeight = 122;  // three cells of 40 and two separator lines
    int iconWidth = 32;
    int iconHeight = 32;
    int separator1Y = 0;  // client rows of the separator lines
    int separator2Y = 0;
    os::WindowRect btn1IconRect;  // icon rectangles, client coordinates
    os::WindowRect btn2IconRect;
    os::WindowRect btn3IconRect;
};

// The level window: three cells wide and seven high, the icon in the top row, the bar in the
// middle column and the level number beside it.
struct LevelWindowLayout {
    int iconWidth = 0;
    int iconHeight = 0;
    int cellWidthPixels = 0;
    int cellHeightPixels = 0;
    int screenX = 0;
    int screenY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    os::WindowRect clientRect;
    os::WindowRect iconRect;
    os::WindowRect levelBarRect;
    os::WindowRect levelTextRect;
};

// The screen the layouts are computed for, and the selection window's bottom row that the
// level window's layout needs.
struct OsdScreen {
    int resolutionWidth = 0;
    int resolutionHeight = 0;
    int selectionWindowBottom = 0;
};

// Reads the profile afresh and computes the selection window's geometry; sets
// screen.selectionWindowBottom.
void ComputeSelectionWindowLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                                  OsdScreen& screen, SelectionWindowLayout& layout);
// The same for the level window, from screen.selectionWindowBottom.
void ComputeLevelWindowLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                              const OsdScreen& screen, LevelWindowLayout& layout);

}  // namespace kelvra
