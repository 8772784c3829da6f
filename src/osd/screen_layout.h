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
struct SelectWndLayout {
    int m_yBtn1 = 372;  // screen rows of the button centres
    int m_yBtn2 = 412;
    int m_yBtn3 = 452;
    int m_x = 0;  // screen position
    int m_y = 100;
    int m_nCellWidth = 40;
    int m_nWidth = 40;
    int m_nHeight = 122;  // three cells of 40 and two separator lines
    int m_cxIcon = 32;
    int m_cyIcon = 32;
    int m_ySep1 = 0;  // client rows of the separator lines
    int m_ySep2 = 0;
    os::WindowRect m_rcBtn1;  // icon rectangles, client coordinates
    os::WindowRect m_rcBtn2;
    os::WindowRect m_rcBtn3;
};

// The level window: three cells wide and seven high, the icon in the top row, the bar in the
// middle column and the level number beside it.
struct UpDnWndLayout {
    int m_cxIcon = 0;
    int m_cyIcon = 0;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    int m_x = 0;
    int m_y = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    os::WindowRect m_rcClient;
    os::WindowRect m_rcIcon;
    os::WindowRect m_rcLevelBar;
    os::WindowRect m_rcLevelText;
};

// The screen the layouts are computed for, and the selection window's bottom row that the
// level window's layout needs.
struct OsdScreen {
    int g_ScreenWidth = 0;
    int g_ScreenHeight = 0;
    int g_nSelectWndBottom = 0;
};

// Reads the profile afresh and computes the selection window's geometry; sets
// screen.g_nSelectWndBottom.
void ComputeSelectWndLayout(const IOsdProfile& profile, os::IDebugOutput& trace, OsdScreen& screen,
                            SelectWndLayout& layout);
// The same for the level window, from screen.g_nSelectWndBottom.
void ComputeUpDnWndLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                          const OsdScreen& screen, UpDnWndLayout& layout);

}  // namespace kelvra
