#pragma once
// What the capture tells of a process that writes to the channel: its executable, its session
// and, from the executable's version resource, the build. Windows only.
#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvra::tracetool {

struct ProcessFacts {
    // Empty when the process could not be asked (it has ended, or is not ours to open).
    std::wstring imagePath;
    std::uint32_t sessionId = 0;
    // "1.0.0.0"; empty without a version resource.
    std::wstring fileVersion;
};

ProcessFacts FactsOfProcess(DWORD processId);

}  // namespace kelvra::tracetool
