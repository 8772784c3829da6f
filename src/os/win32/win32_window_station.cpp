#include "os/win32/win32_window_station.h"

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {
// The name of a window station or desktop, read into a 128-byte buffer (63 characters).
os::Result<std::wstring> NameOf(HANDLE object) {
    if (object == nullptr)
        return {L"", LastErrorOfFailedCall()};
    wchar_t name[64] = {};
    DWORD needed = 0;
    if (!::GetUserObjectInformationW(object, UOI_NAME, name, sizeof name, &needed))
        return {L"", LastErrorOfFailedCall()};
    name[63] = L'\0';
    return {name, os::error::kSuccess};
}
}  // namespace

os::Result<std::wstring> Win32WindowStation::GetProcessWindowStationName() {
    return NameOf(::GetProcessWindowStation());
}

os::Result<std::wstring> Win32WindowStation::GetThreadDesktopName() {
    return NameOf(::GetThreadDesktop(::GetCurrentThreadId()));
}

}  // namespace kelvra::win32
