#include "setup/run_value.h"

// The mode groups and their mutexes, as Kelvra chooses them; the header declares nothing that
// Windows' headers would rename, but stays before them as the other project headers do.
#include "app/run_mode.h"

#include <windows.h>

#include <array>

#include "setup/session_programs.h"

namespace kelvra::setup {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValue = L"Kelvra";

}  // namespace

std::wstring RunValueCommandLine() {
    std::array<wchar_t, 1024> text{};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    DWORD type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    const LSTATUS read = ::RegQueryValueExW(key, kRunValue, nullptr, &type,
                                            reinterpret_cast<BYTE*>(text.data()), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return text.data();
}

bool RunValueGroupRunsHere() {
    const std::wstring commandLine = RunValueCommandLine();
    if (commandLine.empty())
        return false;
    const std::wstring mutexName = ChooseRunMode(commandLine, OwnSessionId()).mutexName;
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
        return true;
    }
    // A mutex this process may not open is there all the same.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace kelvra::setup
