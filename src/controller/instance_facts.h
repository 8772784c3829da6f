#pragma once
// What the start-up found out about this instance, fixed before the main dialog is made and
// the same for its whole run.
#include <cstdint>
#include <string>

namespace kelvra {

struct InstanceFacts {
    // The run mode the command line chose; 3 is "/PROV".
    std::int32_t runMode = 0;
    // The session the process runs in; 0xFFFFFFFF when it could not be read.
    std::uint32_t sessionId = 0;
    // The Windows version as major * 100 + minor (602 is Windows 8).
    std::uint32_t windowsVersion = 0;
    // The executable's directory with its trailing backslash (picture paths).
    std::wstring moduleDirectory;
    // The id of the registered "KELVRA_OSDUI" message; 0 when none could be registered.
    std::uint32_t osdUiMessage = 0;
};

}  // namespace kelvra
