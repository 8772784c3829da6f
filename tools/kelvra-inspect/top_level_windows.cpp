/*
 * Finds the top-level windows of a process and describes a window as one line of text. The handles
 * are a snapshot: a window may close between the enumeration and the later queries, so the text
 * helpers turn a failed query into an empty string or "none".
 */
#include "kelvra-inspect/top_level_windows.h"

#include <array>
#include <cwchar>

namespace kelvra::inspect {

namespace {

struct Search {
    DWORD processId;
    std::vector<HWND> found;
};

// Returns TRUE for windows of other processes as well, since FALSE would end the enumeration
// early.
BOOL CALLBACK CollectWindowOfProcess(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search.processId)
        search.found.push_back(window);
    return TRUE;
}

std::wstring ClassName(HWND window) {
    std::array<wchar_t, 256> name{};
    const int length = ::GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    return std::wstring(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The alpha of a layered window set with SetLayeredWindowAttributes, or "none".
std::wstring LayeredAlpha(HWND window) {
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    // The call fails for a window that never had these attributes set. The flag test also turns
    // away a window that has only a colour key, whose alpha value means nothing.
    if (!::GetLayeredWindowAttributes(window, &key, &alpha, &flags) || !(flags & LWA_ALPHA))
        return L"none";
    return std::to_wstring(alpha);
}

}  // namespace

// Hidden windows are included, but message-only windows are not, because EnumWindows does not
// visit them.
std::vector<HWND> TopLevelWindowsOf(DWORD processId) {
    Search search{processId, {}};
    ::EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One more character leaves room for the terminating null: "Stop" has length 4, gets a buffer
    // of 5, and is cut back to the 4 characters copied. The reported length can exceed the real
    // one, so the copied count decides.
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

std::wstring DescribeWindow(HWND window) {
    // Zeroed first, so a failed GetWindowRect prints rect=0,0,0,0.
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    // Only numbers of bounded width go through this fixed buffer. The title can be longer and is
    // appended as a string instead.
    std::array<wchar_t, 256> numbers{};
    std::swprintf(numbers.data(), numbers.size(),
                  L"visible=%d rect=%ld,%ld,%ld,%ld exstyle=0x%08lX topmost=%d layered=%d "
                  L"toolwindow=%d appwindow=%d",
                  ::IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom,
                  exStyle, (exStyle & WS_EX_TOPMOST) ? 1 : 0, (exStyle & WS_EX_LAYERED) ? 1 : 0,
                  (exStyle & WS_EX_TOOLWINDOW) ? 1 : 0, (exStyle & WS_EX_APPWINDOW) ? 1 : 0);
    std::array<wchar_t, 32> handle{};
    // Eight digits are the minimum, not a limit: 0x1004E prints as 0x0001004E, and a wider handle
    // keeps all its digits.
    std::swprintf(handle.data(), handle.size(), L"0x%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return std::wstring(handle.data()) + L" class=\"" + ClassName(window) + L"\" title=\"" +
           WindowText(window) + L"\" " + numbers.data() + L" alpha=" + LayeredAlpha(window);
}

}  // namespace kelvra::inspect
