#include "app/settings_file_source.h"

#include <array>

namespace kelvra {

bool SettingsFileSource::SectionHasEntries(std::wstring_view section) const {
    // A small buffer is enough to tell whether anything comes back.
    std::array<wchar_t, 32> buffer{};
    return file_.profile().GetPrivateProfileSection(section, buffer, file_.iniPath) > 0;
}

}  // namespace kelvra
