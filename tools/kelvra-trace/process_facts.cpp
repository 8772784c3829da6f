#include "kelvra-trace/process_facts.h"

#include <vector>

namespace kelvra::tracetool {

namespace {
std::wstring FileVersionOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return L"";
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return L"";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return L"";
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}
}  // namespace

ProcessFacts FactsOfProcess(DWORD processId) {
    ProcessFacts facts;
    DWORD session = 0;
    if (::ProcessIdToSessionId(processId, &session))
        facts.sessionId = session;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return facts;
    wchar_t path[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(path));
    if (::QueryFullProcessImageNameW(process, 0, path, &length))
        facts.imagePath.assign(path, length);
    ::CloseHandle(process);
    if (!facts.imagePath.empty())
        facts.fileVersion = FileVersionOf(facts.imagePath);
    return facts;
}

}  // namespace kelvra::tracetool
