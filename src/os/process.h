#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;

struct VersionInfo {
    std::uint32_t platformId = 0;
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
};

// CreateMutexW's outcome: a handle (0 when none was created) and the last error, which is
// kAlreadyExists when the name was held already, even though a handle came back.
struct MutexResult {
    Handle handle = 0;
    SystemError lastError = error::kSuccess;
};

// What the running process knows about itself.
class IProcess {
  public:
    virtual ~IProcess() = default;
    virtual std::uint32_t GetCurrentProcessId() = 0;
    // On failure the value is 0xFFFFFFFF, the preset of the out-parameter.
    virtual Result<std::uint32_t> ProcessIdToSessionId(std::uint32_t processId) = 0;
    virtual std::uint32_t WTSGetActiveConsoleSessionId() = 0;
    // The whole command line, the executable's path included.
    virtual std::wstring GetCommandLine() = 0;
    // The executable's full path, cut to what a 260-character buffer holds.
    virtual std::wstring GetModuleFileName() = 0;
    virtual Result<VersionInfo> GetVersionEx() = 0;
    // A session-local named mutex ("Local\..."), created or opened.
    virtual MutexResult CreateMutex(std::wstring_view name, bool initiallyOwned) = 0;
    virtual void CloseHandle(Handle handle) = 0;
    // TRUE in `value` when a 32-bit process runs on 64-bit Windows.
    virtual Result<bool> IsWow64Process() = 0;
    // Whether this process itself runs 64-bit code.
    virtual bool Is64BitProcess() = 0;
};

}  // namespace kelvra::os
