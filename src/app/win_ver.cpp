/*
 * Folds the reported NT version into one number for ordered comparisons: 6.1 gives 601 and 5.2
 * gives 502, but 5.3 gives 501.
 */
#include "app/win_ver.h"

namespace kelvra {

std::uint32_t GetWinVer(os::IProcess& process) {
    const os::Result<os::VersionInfo> version = process.GetVersionEx();
    if (!version.ok() || version.value.platformId != os::kVerPlatformWin32Nt)
        return 0;
    const std::uint32_t major = version.value.majorVersion;
    const std::uint32_t minor = version.value.minorVersion;
    if (major < 5)
        return 0;
    if (major == 5 && minor >= 3)
        return 501;
    return major * 100 + minor;
}

}  // namespace kelvra
