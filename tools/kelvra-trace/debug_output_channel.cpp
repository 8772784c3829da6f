#include "kelvra-trace/debug_output_channel.h"

#include <cstring>

namespace kelvra::tracetool {

namespace {
constexpr DWORD kBufferSize = 4096;

// A named object this capture made itself: one that existed before belongs to another capture.
std::wstring Created(HANDLE handle, const wchar_t* name) {
    if (handle == nullptr)
        return std::wstring(L"cannot create ") + name + L" (error " +
               std::to_wstring(::GetLastError()) + L")";
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        return std::wstring(L"the debugger output channel is held by another capture (") + name +
               L" exists): end the other debug-output viewer of this session";
    return L"";
}
}  // namespace

std::wstring DebugOutputChannel::Open() {
    bufferReady_ = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    if (std::wstring error = Created(bufferReady_, L"DBWIN_BUFFER_READY"); !error.empty())
        return error;
    dataReady_ = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    if (std::wstring error = Created(dataReady_, L"DBWIN_DATA_READY"); !error.empty())
        return error;
    mapping_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                    L"DBWIN_BUFFER");
    if (std::wstring error = Created(mapping_, L"DBWIN_BUFFER"); !error.empty())
        return error;
    view_ = static_cast<const char*>(::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize));
    if (view_ == nullptr)
        return L"cannot map DBWIN_BUFFER (error " + std::to_wstring(::GetLastError()) + L")";
    ::SetEvent(bufferReady_);
    return L"";
}

DebugOutputChannel::~DebugOutputChannel() {
    if (view_ != nullptr)
        ::UnmapViewOfFile(view_);
    for (HANDLE handle : {mapping_, dataReady_, bufferReady_}) {
        if (handle != nullptr)
            ::CloseHandle(handle);
    }
}

std::optional<ChannelText> DebugOutputChannel::Next(HANDLE stop, DWORD timeoutMs) {
    const HANDLE waited[] = {dataReady_, stop};
    if (::WaitForMultipleObjects(2, waited, FALSE, timeoutMs) != WAIT_OBJECT_0)
        return std::nullopt;
    ChannelText text;
    std::memcpy(&text.processId, view_, sizeof(DWORD));
    // The writer ends its text with a NUL; a buffer without one is read to its end.
    const char* begin = view_ + sizeof(DWORD);
    text.text.assign(begin, ::strnlen(begin, kBufferSize - sizeof(DWORD)));
    // The writers wait (up to ten seconds each) until the buffer is free again.
    ::SetEvent(bufferReady_);
    return text;
}

}  // namespace kelvra::tracetool
