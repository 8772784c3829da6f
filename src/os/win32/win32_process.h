/*
 * Answers questions about processes, sessions, the module path and the Windows version, and
 * creates and closes named mutex handles, by forwarding to the Win32 calls. A handle from
 * CreateMutex stays open until it is given to CloseHandle.
 */
#pragma once
#include "os/process.h"

namespace kelvra::win32 {

class Win32Process final : public os::IProcess {
  public:
    std::uint32_t GetCurrentProcessId() override;
    os::Result<std::uint32_t> ProcessIdToSessionId(std::uint32_t processId) override;
    std::uint32_t WTSGetActiveConsoleSessionId() override;
    std::wstring GetCommandLine() override;
    std::wstring GetModuleFileName() override;
    os::Result<os::VersionInfo> GetVersionEx() override;
    os::MutexResult CreateMutex(std::wstring_view name, bool initiallyOwned) override;
    void CloseHandle(os::Handle handle) override;
    os::Result<bool> IsWow64Process() override;
    bool Is64BitProcess() override;
};

}  // namespace kelvra::win32
