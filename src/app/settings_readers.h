#pragma once
// Reading the fixed sections of Settings.ini into the values the system keeps, with every
// default, range rule and byte truncation applied. The readers and the description work from one
// table of keys (section, key, form, rule and the record member that holds the value and its
// default).
#include <string>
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

}  // namespace kelvra
