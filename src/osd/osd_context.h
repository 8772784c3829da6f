#pragma once
// What the two OSD windows share with the controller that owns them: the system, the layout
// profile, the executable's directory (the icons lie there), the screen they are laid out for,
// the [OSDUI] settings and the level window's brightness.
#include <string>

#include "os/os.h"
#include "osd/level_sources.h"
#include "osd/osd_profile.h"
#include "osd/osd_settings.h"
#include "osd/screen_layout.h"

namespace kelvra {

struct OsdContext {
    os::Os& os;
    const IOsdProfile& profile;
    // With its trailing backslash.
    const std::wstring& moduleDirectoryPath;
    OsdScreen& screen;
    const OsdUiSettings& settings;
    ILevelSources& levelSources;
};

}  // namespace kelvra
