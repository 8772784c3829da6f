#include "setup/running_kelvra.h"

#include <windows.h>
// The process snapshot builds on the base header.
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "setup/dialog_exit.h"
#include "setup/ended_sessions.h"
#include "setup/run_value.h"
#include "setup/session_programs.h"
#include "setup/setup_trace.h"
#include "setup/unique_handle.h"

namespace kelvra::setup {

namespace {

// Kelvra's teardown stops its five event listeners, each within about a second, and its
// threads: it ends well within this after its Exit.
constexpr DWORD kExitLimitMs = 15000;
// The copy started in a session only posts the Exit commands.
constexpr DWORD kSessionCopyLimitMs = 10000;
// A process ended by force is gone as soon as the system has closed its handles.
constexpr DWORD kForcedEndLimitMs = 5000;
// The exit code of a Kelvra that the package had to end by force.
constexpr UINT kEndedByForce = 0xFF;

struct RunningProcess {
    DWORD processId;
    DWORD sessionId;
    UniqueHandle process;
};

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring FileNameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

Outcome<std::vector<RunningProcess>> FindRunning(const std::vector<std::wstring>& programs) {
    std::vector<RunningProcess> running;
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return SystemFailure(L"CreateToolhelp32Snapshot", ::GetLastError());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        const std::wstring name = entry.szExeFile;
        if (std::none_of(programs.begin(), programs.end(), [&](const std::wstring& program) {
                return SamePath(FileNameOf(program), name);
            }))
            continue;
        UniqueHandle process(
            ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                          FALSE, entry.th32ProcessID));
        if (!process) {
            TraceStep(L"OpenProcess(%lu, %s) ERR %lu", entry.th32ProcessID, name, ::GetLastError());
            continue;
        }
        std::array<wchar_t, MAX_PATH> image{};
        DWORD length = MAX_PATH;
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
            TraceStep(L"QueryFullProcessImageName(%lu) ERR %lu", entry.th32ProcessID,
                      ::GetLastError());
            continue;
        }
        const std::wstring imagePath(image.data(), length);
        if (std::none_of(programs.begin(), programs.end(),
                         [&](const std::wstring& program) { return SamePath(program, imagePath); }))
            continue;
        DWORD session = 0;
        ::ProcessIdToSessionId(entry.th32ProcessID, &session);
        running.push_back({entry.th32ProcessID, session, std::move(process)});
    }
    return running;
}

// Asks the main dialogs of the processes of one session to exit. Returns whether an instance of
// the mode group that the Run value starts ran there; nothing when the session was out of reach.
std::optional<bool> AskToExit(DWORD session, const std::vector<std::uint32_t>& processIds) {
    std::wstring arguments = L"exit-dialogs";
    for (const std::uint32_t processId : processIds)
        arguments += L" " + std::to_wstring(processId);
    const Outcome<UniqueHandle> copy = StartSelfInSession(session, arguments);
    if (copy.ok()) {
        TraceStep(L"session %lu: a copy on its desktop asks its Kelvra to exit", session);
        DWORD report = 0;
        if (::WaitForSingleObject(copy.value().get(), kSessionCopyLimitMs) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(copy.value().get(), &report) ||
            (report & ~kRunGroupRan) != kSessionReport) {
            TraceStep(L"session %lu: the copy on its desktop did not report within %lu ms", session,
                      kSessionCopyLimitMs);
            return std::nullopt;
        }
        return (report & kRunGroupRan) != 0;
    }
    TraceStep(L"session %lu: no copy on its desktop: %s", session, copy.error());
    // Without the system's rights (or where the system cannot move a token), the helper reaches
    // the windows of its own session only.
    if (session != OwnSessionId())
        return std::nullopt;
    return (ExitDialogsInThisSession(processIds) & kRunGroupRan) != 0;
}

bool WaitForEnd(const RunningProcess& running, ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    return ::WaitForSingleObject(running.process.get(), left) == WAIT_OBJECT_0;
}

}  // namespace

Outcome<void> EndRunningKelvra(const std::vector<std::wstring>& programs, bool record) {
    Outcome<std::vector<RunningProcess>> found = FindRunning(programs);
    if (!found.ok())
        return found.failure();
    const std::vector<RunningProcess>& running = found.value();
    if (running.empty()) {
        TraceStep(L"no Kelvra runs");
        return {};
    }
    std::map<DWORD, std::vector<std::uint32_t>> bySession;
    for (const RunningProcess& process : running)
        bySession[process.sessionId].push_back(process.processId);
    // Kelvra starts again, with the Run value, where an instance that the Run value starts ran;
    // another (a "/PROV" one, which the panel's image starts) is not started again.
    std::set<std::uint32_t> toStartAgain;
    for (const auto& [session, ids] : bySession) {
        if (AskToExit(session, ids).value_or(false))
            toStartAgain.insert(session);
    }
    if (record && !toStartAgain.empty()) {
        if (const Outcome<void> recorded = RecordEndedSessions(toStartAgain); !recorded.ok())
            return recorded;
    }

    const ULONGLONG exitDeadline = ::GetTickCount64() + kExitLimitMs;
    std::vector<const RunningProcess*> forced;
    for (const RunningProcess& process : running) {
        if (WaitForEnd(process, exitDeadline)) {
            DWORD code = 0;
            ::GetExitCodeProcess(process.process.get(), &code);
            TraceStep(L"Kelvra PID %lu in session %lu ended, exit code %lu", process.processId,
                      process.sessionId, code);
            continue;
        }
        TraceStep(L"Kelvra PID %lu in session %lu did not end within %lu ms: ended by force",
                  process.processId, process.sessionId, kExitLimitMs);
        ::TerminateProcess(process.process.get(), kEndedByForce);
        forced.push_back(&process);
    }
    const ULONGLONG forcedDeadline = ::GetTickCount64() + kForcedEndLimitMs;
    for (const RunningProcess* process : forced) {
        if (!WaitForEnd(*process, forcedDeadline))
            return Fail(Format(L"Kelvra PID %lu did not end", process->processId));
    }
    return {};
}

Outcome<void> StartEndedKelvra() {
    const std::set<std::uint32_t> sessions = TakeEndedSessions();
    if (sessions.empty())
        return {};
    const std::wstring commandLine = RunValueCommandLine();
    if (commandLine.empty())
        return Fail(L"no Run value Kelvra to start Kelvra with");
    bool allStarted = true;
    for (const std::uint32_t session : sessions) {
        const Outcome<void> started = StartAsSessionUser(session, commandLine);
        if (started.ok()) {
            TraceStep(L"Kelvra started in session %u: %s", session, commandLine);
        } else {
            TraceStep(L"Kelvra not started in session %u: %s", session, started.error());
            allStarted = false;
        }
    }
    if (!allStarted)
        return Fail(L"Kelvra not started in every session where it ran");
    return {};
}

}  // namespace kelvra::setup
