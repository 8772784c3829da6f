#pragma once
// What Kelvra reads from a settings file, and the traps a file's text can set for an integrator:
// a number with a leading 0 read as octal, text after a value that is not read, a value outside
// its key's range or wider than the byte it is kept in, a key or a section that Kelvra does not
// know (a misspelt one named with the nearest it knows), a section or key given twice. The
// values come from the same readers as Kelvra's, the file's lines from the profile calls.
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_readers.h"

namespace kelvra {

struct SettingsCheck {
    // Every key of [OSDUI], [GPIO] and [EC] as Kelvra reads it, then the keys of each
    // [Resolution_WxH] section of the file.
    std::vector<SettingLine> lines;
    // One sentence a trap, in file order, "[EC] ECPortBase=060: ...".
    std::vector<std::wstring> warnings;
};

SettingsCheck CheckSettings(const IniFile& ini);

}  // namespace kelvra
