#pragma once
// The panel firmware's buttons, known in this one place. A press raises the button's WMI event in
// root\WMI; a button with a register first stores the value it wants in that embedded-controller
// register (controller/ec_conversions.h says how each value is encoded). The controller listens
// to each event, the virtual panel serves and raises them, and kelvra-sim presses them by name.
// A new button is one row here and its action in the controller.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvra {

struct FirmwareButton {
    std::string_view name;
    std::wstring_view eventClass;
    std::optional<std::uint8_t> ecRegister;
};
using FirmwareButtons = std::span<const FirmwareButton>;

inline constexpr FirmwareButton kFirmwareButtons[] = {
    {"Btn1", L"KRO_AcpiEvent_Btn1", std::nullopt},  // monitor on and off
    {"Btn2", L"KRO_AcpiEvent_Btn2", 0x22},          // display orientation
    {"Btn3", L"KRO_AcpiEvent_Btn3", 0x20},          // brightness
    {"Btn4", L"KRO_AcpiEvent_Btn4", 0x21},          // master volume
};

// The row named `name`, or null.
constexpr const FirmwareButton* FindFirmwareButton(FirmwareButtons buttons, std::string_view name) {
    for (const FirmwareButton& button : buttons) {
        if (button.name == name)
            return &button;
    }
    return nullptr;
}

// A shipped button's row; a name not in the table does not compile. The rows are compared here
// rather than a found pointer with null: with the null-pointer check of UndefinedBehaviorSanitizer
// GCC does not take that comparison as a constant expression.
consteval const FirmwareButton& ShippedButton(std::string_view name) {
    for (const FirmwareButton& button : kFirmwareButtons) {
        if (button.name == name)
            return button;
    }
    throw "no firmware button of that name";
}

// The registers by what they hold, for the code that writes them back from Windows.
inline constexpr std::uint8_t kEcOrientationIndex = *ShippedButton("Btn2").ecRegister;
inline constexpr std::uint8_t kEcBrightnessIndex = *ShippedButton("Btn3").ecRegister;
inline constexpr std::uint8_t kEcVolumeIndex = *ShippedButton("Btn4").ecRegister;

}  // namespace kelvra
