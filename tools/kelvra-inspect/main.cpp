// kelvra-inspect: looks at a running Kelvra from outside, as a test or an engineer on the panel
// would, and acts on it as a user would. Windows only.
//
//   kelvra-inspect pids NAME          the ids of the processes of executable NAME, one a line
//   kelvra-inspect windows PID        the process's top-level windows, one a line
//                                     (top_level_windows.h)
//   kelvra-inspect controls PID       the child controls of the process's windows, one a line
//                                     (dialog_controls.h)
//   kelvra-inspect click PID TEXT     clicks the button TEXT of the process's dialog
//   kelvra-inspect hold KEY MS        holds KEY (lshift, rshift, lctrl, rctrl, lalt, ralt)
//                                     down for MS milliseconds
//   kelvra-inspect screen             the screen size, "1920x1080"
//   kelvra-inspect post PID MSG W L   posts the message MSG with wParam W and lParam L to the
//                                     process's dialog, as Windows posts its notifications
//
// Exit code 0 on success, 1 when the thing asked for is not there or the system refused, 2 for
// a bad command line.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "kelvra-inspect/button_click.h"
#include "kelvra-inspect/dialog_controls.h"
#include "kelvra-inspect/key_hold.h"
#include "kelvra-inspect/process_ids.h"
#include "kelvra-inspect/top_level_windows.h"
#include "os/win32/win32_console.h"

namespace {

using kelvra::win32::Win32Console;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const wchar_t* kUsage =
    L"usage: kelvra-inspect pids NAME | windows PID | controls PID | click PID TEXT | hold KEY MS "
    L"| screen | post PID MESSAGE WPARAM LPARAM\n";

// A decimal number that fits in 32 bits and nothing else.
std::optional<DWORD> Number(const std::wstring& text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    unsigned long long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value > 0xFFFFFFFFULL)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

int Usage(Win32Console& console, const std::wstring& reason) {
    console.WriteError(L"kelvra-inspect: " + reason + L"\n" + kUsage);
    return kExitUsage;
}

int Fail(Win32Console& console, const std::wstring& reason) {
    console.WriteError(L"kelvra-inspect: " + reason + L"\n");
    return kExitFailure;
}

int ListProcesses(Win32Console& console, const std::wstring& name) {
    for (const DWORD id : kelvra::inspect::ProcessIdsOf(name))
        console.WriteOutput(std::to_wstring(id) + L"\n");
    return 0;
}

int ListWindows(Win32Console& console, DWORD processId) {
    for (HWND window : kelvra::inspect::TopLevelWindowsOf(processId))
        console.WriteOutput(kelvra::inspect::DescribeWindow(window) + L"\n");
    return 0;
}

int ListControls(Win32Console& console, DWORD processId) {
    for (const std::wstring& line : kelvra::inspect::DescribeControlsOf(processId))
        console.WriteOutput(line + L"\n");
    return 0;
}

int Click(Win32Console& console, DWORD processId, const std::wstring& text) {
    switch (kelvra::inspect::ClickButton(processId, text)) {
        case kelvra::inspect::ClickResult::kClicked:
            console.WriteOutput(L"clicked \"" + text + L"\"\n");
            return 0;
        case kelvra::inspect::ClickResult::kNotFound:
            return Fail(console,
                        L"no control \"" + text + L"\" in process " + std::to_wstring(processId));
        case kelvra::inspect::ClickResult::kNoAnswer:
            break;
    }
    return Fail(console, L"\"" + text + L"\" did not answer the click");
}

int Hold(Win32Console& console, const std::wstring& keyName, DWORD milliseconds) {
    const std::optional<WORD> key = kelvra::inspect::KeyByName(keyName);
    if (!key)
        return Usage(console, L"unknown key '" + keyName + L"'");
    if (!kelvra::inspect::HoldKey(*key, milliseconds))
        return Fail(console, L"the system refused the key strokes (error " +
                                 std::to_wstring(::GetLastError()) + L")");
    console.WriteOutput(L"held " + keyName + L" for " + std::to_wstring(milliseconds) + L" ms\n");
    return 0;
}

int Screen(Win32Console& console) {
    console.WriteOutput(std::to_wstring(::GetSystemMetrics(SM_CXSCREEN)) + L"x" +
                        std::to_wstring(::GetSystemMetrics(SM_CYSCREEN)) + L"\n");
    return 0;
}

// The dialog is the process's window of the dialog class.
int Post(Win32Console& console, DWORD processId, UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND window : kelvra::inspect::TopLevelWindowsOf(processId)) {
        wchar_t className[16]{};
        ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
        if (std::wstring(className) != L"#32770")
            continue;
        if (!::PostMessageW(window, message, wParam, lParam))
            return Fail(console,
                        L"the post was refused (error " + std::to_wstring(::GetLastError()) + L")");
        console.WriteOutput(L"posted\n");
        return 0;
    }
    return Fail(console, L"no dialog in process " + std::to_wstring(processId));
}

int Run(Win32Console& console, const std::vector<std::wstring>& words) {
    if (words.empty())
        return Usage(console, L"no command given");
    const std::wstring& command = words[0];
    const std::size_t count = words.size() - 1;
    if (command == L"screen" && count == 0)
        return Screen(console);
    if (command == L"pids" && count == 1)
        return ListProcesses(console, words[1]);
    if (command == L"hold" && count == 2) {
        const std::optional<DWORD> milliseconds = Number(words[2]);
        if (!milliseconds)
            return Usage(console, L"'" + words[2] + L"' is no number of milliseconds");
        return Hold(console, words[1], *milliseconds);
    }
    if (command == L"post" && count == 4) {
        std::optional<DWORD> numbers[4];
        for (std::size_t i = 0; i < 4; ++i) {
            numbers[i] = Number(words[i + 1]);
            if (!numbers[i])
                return Usage(console, L"'" + words[i + 1] + L"' is no number");
        }
        return Post(console, *numbers[0], *numbers[1], *numbers[2],
                    static_cast<LPARAM>(static_cast<std::int32_t>(*numbers[3])));
    }
    if ((command == L"windows" && count == 1) || (command == L"controls" && count == 1) ||
        (command == L"click" && count == 2)) {
        const std::optional<DWORD> processId = Number(words[1]);
        if (!processId)
            return Usage(console, L"'" + words[1] + L"' is no process id");
        if (command == L"windows")
            return ListWindows(console, *processId);
        if (command == L"controls")
            return ListControls(console, *processId);
        return Click(console, *processId, words[2]);
    }
    return Usage(console,
                 L"bad command '" + command + L"' with " + std::to_wstring(count) + L" arguments");
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
    Win32Console console;
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    return Run(console, words);
}
