#include "setup/dialog_exit.h"

// The dialog's control ids, from the header the dialog is built from; it declares methods that
// Windows' headers would rename, so it comes before them.
#include "controller/main_dialog_template.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "setup/run_value.h"
#include "setup/setup_trace.h"

namespace kelvra::setup {

namespace {

// The class of every dialog box window.
constexpr const wchar_t* kDialogClass = L"#32770";

struct Search {
    const std::vector<std::uint32_t>* processIds;
    std::vector<std::uint32_t> reached;
};

BOOL CALLBACK ExitIfKelvraDialog(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (std::find(search.processIds->begin(), search.processIds->end(), processId) ==
        search.processIds->end())
        return TRUE;
    std::array<wchar_t, 16> className{};
    if (::GetClassNameW(window, className.data(), static_cast<int>(className.size())) == 0 ||
        ::lstrcmpW(className.data(), kDialogClass) != 0)
        return TRUE;
    HWND exitButton = ::GetDlgItem(window, static_cast<int>(kIdcExit));
    if (exitButton == nullptr)
        return TRUE;
    // Posted, so that a busy Kelvra never holds the installation; the dialog handles it as the
    // button's click.
    if (!::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdcExit, BN_CLICKED),
                        reinterpret_cast<LPARAM>(exitButton))) {
        TraceStep(L"Kelvra PID %lu: PostMessage(Exit) ERR %lu", processId, ::GetLastError());
        return TRUE;
    }
    search.reached.push_back(processId);
    return TRUE;
}

}  // namespace

std::uint32_t ExitDialogsInThisSession(const std::vector<std::uint32_t>& processIds) {
    // Seen before the exit: the mutex goes with the instance.
    const bool runGroupRan = RunValueGroupRunsHere();
    Search search{&processIds, {}};
    ::EnumWindows(ExitIfKelvraDialog, reinterpret_cast<LPARAM>(&search));
    for (const std::uint32_t processId : processIds) {
        const bool reached = std::find(search.reached.begin(), search.reached.end(), processId) !=
                             search.reached.end();
        // One that is not reached (still starting, or without its dialog) is ended by force.
        if (reached)
            TraceStep(L"Kelvra PID %lu asked to exit", processId);
        else
            TraceStep(L"Kelvra PID %lu: no main dialog on this desktop", processId);
    }
    return kSessionReport | (runGroupRan ? kRunGroupRan : 0);
}

}  // namespace kelvra::setup
