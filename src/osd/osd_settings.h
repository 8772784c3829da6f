#pragma once
// The [OSDUI] settings of the on-screen display, as the system keeps them.
#include <cstdint>
#include <string>

namespace kelvra {

// [OSDUI], read once by the main dialog's initialisation.
struct OsdUiSettings {
    std::uint32_t showSessionIdOnOsd = 0;
    std::uint32_t opacityDurationMs = 3500;
    std::uint32_t osdOpacity = 75;
    std::uint32_t presentBtnPressDurationMs = 200;
    std::uint32_t monitorPowerChangeWaitMs = 300;
};

// [OSDUI], read when the OSD layout is computed and the level window is built.
struct OsdLayoutSettings {
    std::uint32_t XPBrightnessValue = 100;
    double yBtn1 = 93.072;
    double yBtn2 = 106.922;
    double yBtn3 = 120.772;
    double IconSizeRatio = 0.64;
    std::wstring BtnSide = L"LEFT";
};

}  // namespace kelvra
