#include "app/settings_readers.h"

#include <cstdio>

namespace kelvra {
namespace {

constexpr wchar_t kOsdUi[] = L"OSDUI";
constexpr wchar_t kGpio[] = L"GPIO";
constexpr wchar_t kEc[] = L"EC";

constexpr std::uint32_t kDefaultOpacityDuration = 3500;
constexpr std::uint32_t kMinOpacityDuration = 1000;
constexpr std::uint32_t kMaxOpacityDuration = 100000;
constexpr std::uint32_t kMaxPresentBtnPressDuration = 1000;

std::uint8_t LowByte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::wstring Decimal(std::uint32_t value) {
    return std::to_wstring(value);
}

std::wstring Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

OsdUiSettings ReadOsdUiSettings(const CIniFile& ini) {
    OsdUiSettings settings;
    settings.g_bShowSessIdOnUI = ini.ReadInt(kOsdUi, L"Debug.ShowSessIdOnUI", 0);
    settings.g_OpacityDuration = ini.ReadInt(kOsdUi, L"OpacityDuration",
                                             static_cast<std::int32_t>(settings.g_OpacityDuration));
    if (settings.g_OpacityDuration < kMinOpacityDuration ||
        settings.g_OpacityDuration > kMaxOpacityDuration) {
        settings.g_OpacityDuration = kDefaultOpacityDuration;
    }
    settings.g_OSD_Opacity =
        ini.ReadInt(kOsdUi, L"OSD_Opacity", static_cast<std::int32_t>(settings.g_OSD_Opacity));
    settings.g_PresentBtnPressDuration =
        ini.ReadInt(kOsdUi, L"PresentBtnPressDuration",
                    static_cast<std::int32_t>(settings.g_PresentBtnPressDuration));
    if (settings.g_PresentBtnPressDuration > kMaxPresentBtnPressDuration) {
        settings.g_PresentBtnPressDuration = kMaxPresentBtnPressDuration;
    }
    // The key's spelling is the one the panels' files use.
    settings.g_MsecToWaitForNextMonitorPwrChange =
        ini.ReadInt(kOsdUi, L"MsecToWaitForNextMonitroPwrChange",
                    static_cast<std::int32_t>(settings.g_MsecToWaitForNextMonitorPwrChange));
    return settings;
}

OsdLayoutSettings ReadOsdLayoutSettings(const CIniFile& ini) {
    OsdLayoutSettings settings;
    settings.XPBrightnessValue = ini.ReadInt(kOsdUi, L"XPBrightnessValue",
                                             static_cast<std::int32_t>(settings.XPBrightnessValue));
    settings.yBtn1 = ini.ReadDouble(kOsdUi, L"yBtn1", settings.yBtn1);
    settings.yBtn2 = ini.ReadDouble(kOsdUi, L"yBtn2", settings.yBtn2);
    settings.yBtn3 = ini.ReadDouble(kOsdUi, L"yBtn3", settings.yBtn3);
    settings.IconSizeRatio = ini.ReadDouble(kOsdUi, L"IconSizeRatio", settings.IconSizeRatio);
    settings.BtnSide = ini.ReadString(kOsdUi, L"BtnSide", settings.BtnSide.c_str());
    return settings;
}

GpioSettings ReadGpioSettings(const CIniFile& ini) {
    GpioSettings settings;
    settings.g_Btn1GpioAddr = ini.ReadUInt(kGpio, L"Btn1GpioAddr", settings.g_Btn1GpioAddr);
    settings.g_Btn1AndMask = LowByte(ini.ReadUInt(kGpio, L"Btn1AndMask", settings.g_Btn1AndMask));
    settings.g_Btn1DownValue =
        LowByte(ini.ReadUInt(kGpio, L"Btn1DownValue", settings.g_Btn1DownValue));
    settings.g_Btn2GpioAddr = ini.ReadUInt(kGpio, L"Btn2GpioAddr", settings.g_Btn2GpioAddr);
    settings.g_Btn2AndMask = LowByte(ini.ReadUInt(kGpio, L"Btn2AndMask", settings.g_Btn2AndMask));
    settings.g_Btn2DownValue =
        LowByte(ini.ReadUInt(kGpio, L"Btn2DownValue", settings.g_Btn2DownValue));
    return settings;
}

EcSettings ReadEcSettings(const CIniFile& ini) {
    EcSettings settings;
    settings.g_ECPortBase = ini.ReadUInt(kEc, L"ECPortBase", settings.g_ECPortBase);
    settings.g_ECOpMenuIndex = ini.ReadUInt(kEc, L"ECOpMenuIndex", settings.g_ECOpMenuIndex);
    settings.g_ECActionIndex = ini.ReadUInt(kEc, L"ECActionIndex", settings.g_ECActionIndex);
    settings.g_ECReadCmd = LowByte(ini.ReadInt(kEc, L"ReadCmd", settings.g_ECReadCmd));
    settings.g_ECWriteCmd = LowByte(ini.ReadInt(kEc, L"WriteCmd", settings.g_ECWriteCmd));
    settings.g_ECUpdateBriCmd =
        LowByte(ini.ReadInt(kEc, L"UpdateBriCmd", settings.g_ECUpdateBriCmd));
    settings.g_ECUpdateVolCmd =
        LowByte(ini.ReadInt(kEc, L"UpdateVolCmd", settings.g_ECUpdateVolCmd));
    return settings;
}

std::vector<SettingLine> DescribeSettings(const CIniFile& ini) {
    const OsdUiSettings ui = ReadOsdUiSettings(ini);
    const OsdLayoutSettings layout = ReadOsdLayoutSettings(ini);
    const GpioSettings gpio = ReadGpioSettings(ini);
    const EcSettings ec = ReadEcSettings(ini);
    return {
        {kOsdUi, L"Debug.ShowSessIdOnUI", Decimal(ui.g_bShowSessIdOnUI)},
        {kOsdUi, L"OpacityDuration", Decimal(ui.g_OpacityDuration)},
        {kOsdUi, L"OSD_Opacity", Decimal(ui.g_OSD_Opacity)},
        {kOsdUi, L"PresentBtnPressDuration", Decimal(ui.g_PresentBtnPressDuration)},
        {kOsdUi, L"MsecToWaitForNextMonitroPwrChange",
         Decimal(ui.g_MsecToWaitForNextMonitorPwrChange)},
        {kOsdUi, L"XPBrightnessValue", Decimal(layout.XPBrightnessValue)},
        {kOsdUi, L"yBtn1", Real(layout.yBtn1)},
        {kOsdUi, L"yBtn2", Real(layout.yBtn2)},
        {kOsdUi, L"yBtn3", Real(layout.yBtn3)},
        {kOsdUi, L"IconSizeRatio", Real(layout.IconSizeRatio)},
        {kOsdUi, L"BtnSide", layout.BtnSide},
        {kGpio, L"Btn1GpioAddr", Decimal(gpio.g_Btn1GpioAddr)},
        {kGpio, L"Btn1AndMask", Decimal(gpio.g_Btn1AndMask)},
        {kGpio, L"Btn1DownValue", Decimal(gpio.g_Btn1DownValue)},
        {kGpio, L"Btn2GpioAddr", Decimal(gpio.g_Btn2GpioAddr)},
        {kGpio, L"Btn2AndMask", Decimal(gpio.g_Btn2AndMask)},
        {kGpio, L"Btn2DownValue", Decimal(gpio.g_Btn2DownValue)},
        {kEc, L"ECPortBase", Decimal(ec.g_ECPortBase)},
        {kEc, L"ECOpMenuIndex", Decimal(ec.g_ECOpMenuIndex)},
        {kEc, L"ECActionIndex", Decimal(ec.g_ECActionIndex)},
        {kEc, L"ReadCmd", Decimal(ec.g_ECReadCmd)},
        {kEc, L"WriteCmd", Decimal(ec.g_ECWriteCmd)},
        {kEc, L"UpdateBriCmd", Decimal(ec.g_ECUpdateBriCmd)},
        {kEc, L"UpdateVolCmd", Decimal(ec.g_ECUpdateVolCmd)},
    };
}

}  // namespace kelvra
