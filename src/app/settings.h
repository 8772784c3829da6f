#pragma once
// The values of the fixed sections of Settings.ini, as the system keeps them after defaults,
// range rules and byte truncation. The readers are declared with the settings file.
#include <cstdint>
#include <string>

namespace kelvra {

// [OSDUI], read once by the main dialog's initialisation.
struct OsdUiSettings {
    std::uint32_t g_bShowSessIdOnUI = 0;
    std::uint32_t g_OpacityDuration = 3500;
    std::uint32_t g_OSD_Opacity = 75;
    std::uint32_t g_PresentBtnPressDuration = 200;
    std::uint32_t g_MsecToWaitForNextMonitorPwrChange = 300;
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

// [GPIO]: where the level byte of each polled button is and which of its bits mean "down".
struct GpioSettings {
    std::uint32_t g_Btn1GpioAddr = 0x50C;
    std::uint8_t g_Btn1AndMask = 0x08;
    std::uint8_t g_Btn1DownValue = 0;
    std::uint32_t g_Btn2GpioAddr = 0x50C;
    std::uint8_t g_Btn2AndMask = 0x10;
    std::uint8_t g_Btn2DownValue = 0;
};

// [EC]: the embedded controller's index/data port pair and its command bytes.
struct EcSettings {
    std::uint32_t g_ECPortBase = 0x60;
    std::uint32_t g_ECOpMenuIndex = 6;
    std::uint32_t g_ECActionIndex = 2;
    std::uint8_t g_ECReadCmd = 0x80;
    std::uint8_t g_ECWriteCmd = 0x81;
    std::uint8_t g_ECUpdateBriCmd = 0x8D;
    std::uint8_t g_ECUpdateVolCmd = 0x8C;

    std::uint32_t CommandPort() const { return g_ECPortBase + g_ECOpMenuIndex; }
    std::uint32_t DataPort() const { return g_ECPortBase + g_ECActionIndex; }
};

}  // namespace kelvra
