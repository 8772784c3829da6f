#include "setup/ended_sessions.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "setup/setup_trace.h"

namespace kelvra::setup {

namespace {

constexpr const wchar_t* kPackageKey = L"SOFTWARE\\Kelvra";
constexpr const wchar_t* kEndedSessions = L"EndedSessions";

// A session id as the record writes it: decimal digits only.
std::optional<std::uint32_t> SessionId(const std::wstring& word) {
    if (word.empty() || word.size() > 9)
        return std::nullopt;
    std::uint32_t id = 0;
    for (const wchar_t c : word) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        id = id * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    return id;
}

std::set<std::uint32_t> ReadRecord(HKEY key) {
    std::array<wchar_t, 512> text{};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    DWORD type = 0;
    std::set<std::uint32_t> sessions;
    if (::RegQueryValueExW(key, kEndedSessions, nullptr, &type,
                           reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return sessions;
    std::wstring word;
    for (const wchar_t* c = text.data();; ++c) {
        if (*c == L' ' || *c == L'\0') {
            if (const std::optional<std::uint32_t> id = SessionId(word))
                sessions.insert(*id);
            word.clear();
            if (*c == L'\0')
                break;
        } else {
            word.push_back(*c);
        }
    }
    return sessions;
}

}  // namespace

Outcome<void> RecordEndedSessions(const std::set<std::uint32_t>& sessions) {
    HKEY key = nullptr;
    const LSTATUS opened =
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPackageKey, 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS)
        return SystemFailure(L"RegCreateKeyEx(HKLM\\SOFTWARE\\Kelvra)", opened);
    std::set<std::uint32_t> all = ReadRecord(key);
    all.insert(sessions.begin(), sessions.end());
    std::wstring text;
    for (const std::uint32_t session : all)
        text += (text.empty() ? L"" : L" ") + std::to_wstring(session);
    const LSTATUS written = ::RegSetValueExW(
        key, kEndedSessions, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return SystemFailure(L"RegSetValueEx(EndedSessions)", written);
    return {};
}

std::set<std::uint32_t> TakeEndedSessions() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackageKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        &key) != ERROR_SUCCESS)
        return {};
    const std::set<std::uint32_t> sessions = ReadRecord(key);
    ::RegDeleteValueW(key, kEndedSessions);
    DWORD subkeys = 0;
    DWORD values = 0;
    const bool empty =
        ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0;
    ::RegCloseKey(key);
    // The key is the package's, made for the record alone when no package value is in it.
    if (empty)
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPackageKey);
    return sessions;
}

}  // namespace kelvra::setup
