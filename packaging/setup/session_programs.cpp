#include "setup/session_programs.h"

#include <windows.h>
// The user profile and terminal-services headers build on the base one.
#include <userenv.h>
#include <wtsapi32.h>

#include <array>
#include <vector>

#include "setup/setup_trace.h"

namespace kelvra::setup {

namespace {

// The interactive desktop of a session, where its user's windows are.
constexpr const wchar_t* kUserDesktop = L"winsta0\\default";

std::wstring ModulePath() {
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    return std::wstring(path.data(), length);
}

// CreateProcess may write into the command line it is given.
std::vector<wchar_t> WritableText(const std::wstring& text) {
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    return buffer;
}

STARTUPINFOW OnUserDesktop() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = const_cast<wchar_t*>(kUserDesktop);
    return startup;
}

}  // namespace

std::uint32_t OwnSessionId() {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return session;
}

Outcome<UniqueHandle> StartSelfInSession(std::uint32_t session, const std::wstring& arguments) {
    HANDLE own = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY |
                                TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                            &own))
        return SystemFailure(L"OpenProcessToken", ::GetLastError());
    const UniqueHandle ownToken(own);
    HANDLE copy = nullptr;
    if (!::DuplicateTokenEx(ownToken.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification,
                            TokenPrimary, &copy))
        return SystemFailure(L"DuplicateTokenEx", ::GetLastError());
    const UniqueHandle token(copy);
    DWORD sessionId = session;
    if (!::SetTokenInformation(token.get(), TokenSessionId, &sessionId, sizeof(sessionId)))
        return SystemFailure(L"SetTokenInformation(TokenSessionId)", ::GetLastError());
    const std::wstring module = ModulePath();
    std::vector<wchar_t> commandLine = WritableText(L"\"" + module + L"\" " + arguments);
    STARTUPINFOW startup = OnUserDesktop();
    PROCESS_INFORMATION started{};
    if (!::CreateProcessAsUserW(token.get(), module.c_str(), commandLine.data(), nullptr, nullptr,
                                FALSE, 0, nullptr, nullptr, &startup, &started))
        return SystemFailure(L"CreateProcessAsUser", ::GetLastError());
    ::CloseHandle(started.hThread);
    return UniqueHandle(started.hProcess);
}

Outcome<void> StartAsSessionUser(std::uint32_t session, const std::wstring& commandLine) {
    std::vector<wchar_t> line = WritableText(commandLine);
    STARTUPINFOW startup = OnUserDesktop();
    PROCESS_INFORMATION started{};
    HANDLE user = nullptr;
    if (::WTSQueryUserToken(session, &user)) {
        const UniqueHandle token(user);
        void* environment = nullptr;
        if (!::CreateEnvironmentBlock(&environment, token.get(), FALSE))
            return SystemFailure(L"CreateEnvironmentBlock", ::GetLastError());
        const BOOL created = ::CreateProcessAsUserW(token.get(), nullptr, line.data(), nullptr,
                                                    nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                                    environment, nullptr, &startup, &started);
        const DWORD error = ::GetLastError();
        ::DestroyEnvironmentBlock(environment);
        if (!created)
            return SystemFailure(L"CreateProcessAsUser(" + commandLine + L")", error);
    } else {
        const DWORD error = ::GetLastError();
        if (session != OwnSessionId())
            return SystemFailure(Format(L"WTSQueryUserToken(%u)", session), error);
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started))
            return SystemFailure(L"CreateProcess(" + commandLine + L")", ::GetLastError());
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
}

}  // namespace kelvra::setup
