#include "os/win32/win32_process.h"

#include <cwchar>
#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

std::uint32_t Win32Process::GetCurrentProcessId() {
    return ::GetCurrentProcessId();
}

os::Result<std::uint32_t> Win32Process::ProcessIdToSessionId(std::uint32_t processId) {
    DWORD sessionId = 0xFFFFFFFF;
    if (::ProcessIdToSessionId(processId, &sessionId))
        return {sessionId, os::error::kSuccess};
    return {sessionId, LastErrorOfFailedCall()};
}

std::uint32_t Win32Process::WTSGetActiveConsoleSessionId() {
    return ::WTSGetActiveConsoleSessionId();
}

std::wstring Win32Process::GetCommandLine() {
    return ::GetCommandLineW();
}

std::wstring Win32Process::GetModuleFileName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD copied = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A cut path fills the buffer; older systems then leave it without a terminator.
    return std::wstring(path, ::wcsnlen(path, copied));
}

os::Result<os::VersionInfo> Win32Process::GetVersionEx() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // Deprecated for new code because it reports what the manifest declares; that is exactly
    // the behaviour the version code is built on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
    if (!ok)
        return {{}, LastErrorOfFailedCall()};
    return {{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber},
            os::error::kSuccess};
}

os::MutexResult Win32Process::CreateMutex(std::wstring_view name, bool initiallyOwned) {
    const std::wstring terminatedName(name);
    // A successful call that finds no existing mutex need not clear the code; clearing it first
    // keeps an older failure from reading as "already exists".
    ::SetLastError(ERROR_SUCCESS);
    HANDLE handle = ::CreateMutexW(nullptr, initiallyOwned, terminatedName.c_str());
    if (handle == nullptr)
        return {0, LastErrorOfFailedCall()};
    return {reinterpret_cast<os::Handle>(handle), ::GetLastError()};
}

void Win32Process::CloseHandle(os::Handle handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

os::Result<bool> Win32Process::IsWow64Process() {
    BOOL underWow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &underWow64)) {
        return {false, LastErrorOfFailedCall()};
    }
    return {underWow64 != FALSE, os::error::kSuccess};
}

bool Win32Process::Is64BitProcess() {
    return sizeof(void*) == 8;
}

}  // namespace kelvra::win32
