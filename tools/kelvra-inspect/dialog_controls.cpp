/*
 * Turns the child controls of a process's windows into lines of text. DescribeControlsOf owns the
 * vector, and the callback appends to it through the pointer passed as LPARAM, so all windows fill
 * one list.
 */
#include "kelvra-inspect/dialog_controls.h"

#include <array>

#include "kelvra-inspect/top_level_windows.h"

namespace kelvra::inspect {

namespace {

std::wstring DescribeControl(HWND control) {
    std::array<wchar_t, 256> className{};
    const int length =
        ::GetClassNameW(control, className.data(), static_cast<int>(className.size()));
    // GetClassNameW returns 0 on failure, which leaves class="" and still yields a line.
    return L"id=" + std::to_wstring(::GetDlgCtrlID(control)) + L" class=\"" +
           std::wstring(className.data(), length > 0 ? static_cast<std::size_t>(length) : 0) +
           L"\" text=\"" + WindowText(control) + L"\" enabled=" +
           (::IsWindowEnabled(control) ? L"1" : L"0");
}

// EnumChildWindows also descends into children of children, so nested controls appear in the same
// flat list.
BOOL CALLBACK CollectControl(HWND control, LPARAM context) {
    reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(DescribeControl(control));
    return TRUE;
}

}  // namespace

std::vector<std::wstring> DescribeControlsOf(DWORD processId) {
    std::vector<std::wstring> lines;
    for (HWND window : TopLevelWindowsOf(processId))
        ::EnumChildWindows(window, CollectControl, reinterpret_cast<LPARAM>(&lines));
    return lines;
}

}  // namespace kelvra::inspect
