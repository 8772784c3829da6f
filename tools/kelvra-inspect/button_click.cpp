/*
 * Looks through the top-level windows of a process for a child control with the wanted text and
 * sends it a click. The enumeration callback leaves its hit in a Search on ClickButton's stack,
 * and the first hit ends both the callback's walk and the loop over windows.
 */
#include "kelvra-inspect/button_click.h"

#include "kelvra-inspect/top_level_windows.h"

namespace kelvra::inspect {

namespace {

constexpr UINT kAnswerLimitMs = 10000;

struct Search {
    const std::wstring* text;
    HWND found;
};

BOOL CALLBACK FindControlByText(HWND control, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    if (WindowText(control) != *search.text)
        return TRUE;
    // Returning FALSE stops EnumChildWindows, so a later control with the same text cannot replace
    // this hit.
    search.found = control;
    return FALSE;
}

}  // namespace

ClickResult ClickButton(DWORD processId, const std::wstring& text) {
    Search search{&text, nullptr};
    for (HWND window : TopLevelWindowsOf(processId)) {
        ::EnumChildWindows(window, FindControlByText, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            break;
    }
    if (search.found == nullptr)
        return ClickResult::kNotFound;
    DWORD_PTR result = 0;
    // Zero covers a hung target as well as a timeout. A handler that opens a modal box and keeps
    // it open past the limit gives kNoAnswer although the button did get the click.
    if (!::SendMessageTimeoutW(search.found, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kAnswerLimitMs,
                               &result))
        return ClickResult::kNoAnswer;
    return ClickResult::kClicked;
}

}  // namespace kelvra::inspect
