#pragma once
// The Windows API as the backend's own files see it. Only src/os/win32 includes this header.
#include <windows.h>
// Headers that build on the base one.
#include <commctrl.h>
#include <objbase.h>
#include <sddl.h>
#include <winsvc.h>

// The wide/narrow selection macros below carry the names of methods of the os interfaces; left
// defined they would rename those methods in this backend's translation units only. The backend
// calls the wide functions by their full names instead.
#undef ChangeDisplaySettingsEx
#undef ChangeServiceConfig
#undef CreateEvent
#undef CreateFile
#undef CreateFont
#undef CreateMutex
#undef CreateService
#undef CreateWindow
#undef DefWindowProc
#undef DialogBox
#undef DispatchMessage
#undef DrawText
#undef EnumDisplayDevices
#undef EnumDisplaySettings
#undef GetCommandLine
#undef GetMessage
#undef GetModuleFileName
#undef GetObject
#undef GetPrivateProfileInt
#undef GetPrivateProfileSection
#undef GetPrivateProfileSectionNames
#undef GetPrivateProfileString
#undef GetVersionEx
#undef LoadIcon
#undef LoadImage
#undef MessageBox
#undef OpenSCManager
#undef OpenService
#undef OutputDebugString
#undef PeekMessage
#undef PostMessage
#undef PostThreadMessage
#undef RegisterWindowMessage
#undef SendMessage
#undef StartService
#undef TextOut

#include "os/result.h"

namespace kelvra::win32 {

// The code of the call that just failed. A failing call that leaves no code behind still reports
// a failure, so that it can never be taken for success.
inline os::SystemError LastErrorOfFailedCall() {
    const DWORD code = ::GetLastError();
    return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
}

}  // namespace kelvra::win32
