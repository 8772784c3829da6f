#pragma once
// Reading the fixed sections of Settings.ini into the values the system keeps, with every
// default, range rule and byte truncation applied. The readers and the description work from one
// table of keys (section, key, form, rule and the record member that holds the value and its
// default).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ini_file.h"
#include "hardware/ec_settings.h"
#include "hardware/gpio_settings.h"
#include "osd/osd_settings.h"

namespace kelvra {

OsdUiSettings ReadOsdUiSettings(const IniFile& ini);
OsdLayoutSettings ReadOsdLayoutSettings(const IniFile& ini);
GpioSettings ReadGpioSettings(const IniFile& ini);
EcSettings ReadEcSettings(const IniFile& ini);

// One key of a fixed section with the value the system would use, as text.
struct SettingLine {
    std::wstring section;
    std::wstring key;
    std::wstring value;
};

// Every key of [OSDUI], [GPIO] and [EC] in file-table order: integers in decimal, real numbers
// with up to 9 significant digits, text as read.
std::vector<SettingLine> DescribeSettings(const IniFile& ini);

// How the readers take one key of a fixed section, for a check of a file's text.
struct SettingKeyFacts {
    enum class Form {
        kInteger,   // the platform's integer read: decimal, or hexadecimal after "0x"
        kUnsigned,  // like wcstoul with base 0: a leading 0 makes it octal
        kReal,
        kText,
    };
    Form form = Form::kText;
    // Only the low 8 bits are kept.
    bool keptAsByte = false;
    // A value outside min..max (compared as unsigned) is not kept as read.
    bool ruled = false;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

// The key of a fixed section by its names (any letter case), or nothing for another key.
std::optional<SettingKeyFacts> FindSettingKey(std::wstring_view section, std::wstring_view key);
// Whether the section is [OSDUI], [GPIO] or [EC] (any letter case).
bool IsFixedSection(std::wstring_view section);

}  // namespace kelvra
