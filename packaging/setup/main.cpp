// kelvra-setup: the steps of the Kelvra package that Windows Installer does not take itself,
// run by the package's custom actions (packaging/setup_actions.sql) from its Binary table; it is
// never installed. Windows only, with its own Windows calls. A program without a console and
// without windows: nothing shows, also in a user's session where it starts a copy of itself.
//
//   kelvra-setup keep-settings SETTINGS CHECKSUM   copies an edited SETTINGS aside
//   kelvra-setup restore-settings SETTINGS         puts the copy back over the new default
//   kelvra-setup discard-settings SETTINGS         deletes the copy (rollback)
//   kelvra-setup end-kelvra [--record] PROGRAM...  ends the Kelvra processes of PROGRAM, in
//                                                  every session
//   kelvra-setup start-kelvra                      starts Kelvra again where it was ended
//   kelvra-setup exit-dialogs PID...               (the copy on a session's desktop) asks those
//                                                  processes' main dialogs to exit
//
// (settings_keeping.h and running_kelvra.h tell how.) Each step traces what it does as
// "kelvra-setup: ..." on the debugger output channel. Exit code 0 on success, 1 when the step
// failed (the installation then rolls back), 2 for a bad command line; exit-dialogs reports
// what ran in its session instead (dialog_exit.h).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "setup/dialog_exit.h"
#include "setup/running_kelvra.h"
#include "setup/settings_keeping.h"
#include "setup/setup_trace.h"

namespace {

using kelvra::Outcome;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage(const std::wstring& reason) {
    kelvra::setup::TraceLine(L"bad command line: " + reason);
    return kExitUsage;
}

int Report(const std::wstring& command, const Outcome<void>& outcome) {
    if (outcome.ok())
        return 0;
    kelvra::setup::TraceLine(command + L" failed: " + outcome.error());
    return kExitFailure;
}

std::vector<std::uint32_t> ProcessIds(const std::vector<std::wstring>& words) {
    std::vector<std::uint32_t> ids;
    for (const std::wstring& word : words) {
        wchar_t* end = nullptr;
        const unsigned long id = std::wcstoul(word.c_str(), &end, 10);
        if (!word.empty() && *end == L'\0')
            ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return Usage(L"no command");
    const std::wstring command = argv[1];
    const std::vector<std::wstring> arguments(argv + 2, argv + argc);
    if (command == L"keep-settings" && arguments.size() == 2)
        return Report(command, kelvra::setup::KeepEditedSettings(arguments[0], arguments[1]));
    if (command == L"restore-settings" && arguments.size() == 1)
        return Report(command, kelvra::setup::RestoreEditedSettings(arguments[0]));
    if (command == L"discard-settings" && arguments.size() == 1)
        return Report(command, kelvra::setup::DiscardKeptSettings(arguments[0]));
    if (command == L"end-kelvra" && !arguments.empty()) {
        const bool record = arguments[0] == L"--record";
        const std::vector<std::wstring> programs(arguments.begin() + (record ? 1 : 0),
                                                 arguments.end());
        if (programs.empty())
            return Usage(L"end-kelvra without a program");
        return Report(command, kelvra::setup::EndRunningKelvra(programs, record));
    }
    if (command == L"start-kelvra" && arguments.empty())
        return Report(command, kelvra::setup::StartEndedKelvra());
    if (command == L"exit-dialogs" && !arguments.empty())
        return static_cast<int>(kelvra::setup::ExitDialogsInThisSession(ProcessIds(arguments)));
    return Usage(command);
}
