#pragma once
// The top-level windows of one process, and what a test wants to know of each.
#include <windows.h>

#include <string>
#include <vector>

namespace kelvra::inspect {

std::vector<HWND> TopLevelWindowsOf(DWORD processId);

// One line: handle, class, title, visibility, screen rectangle, extended style with the flags a
// test looks at, and the layered alpha (or "none" when the window has no alpha set).
//   0x0001004E class="#32770" title="Kelvra" visible=0 rect=0,0,0,0 exstyle=0x00000188
//   topmost=0 layered=0 toolwindow=1 appwindow=0 alpha=none
std::wstring DescribeWindow(HWND window);

std::wstring WindowText(HWND window);

}  // namespace kelvra::inspect
