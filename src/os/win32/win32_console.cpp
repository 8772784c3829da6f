/*
 * Writes text to the standard streams, as UTF-16 to a console and as UTF-8 to a file or pipe.
 * Failures are dropped silently.
 */
#include "os/win32/win32_console.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

void WriteTo(DWORD standardHandle, std::wstring_view text) {
    HANDLE stream = ::GetStdHandle(standardHandle);
    // A process without standard streams gets a null handle.
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty())
        return;
    const auto characters = static_cast<int>(text.size());
    DWORD written = 0;
    DWORD mode = 0;
    // This query succeeds only for a console handle, so it tells a console from redirected output.
    if (::GetConsoleMode(stream, &mode)) {
        ::WriteConsoleW(stream, text.data(), static_cast<DWORD>(characters), &written, nullptr);
        return;
    }
    // The first call only measures: "é" is one character but two bytes. No terminating zero is
    // counted or written.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), characters, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), characters, utf8.data(), bytes, nullptr,
                          nullptr);
    ::WriteFile(stream, utf8.data(), static_cast<DWORD>(bytes), &written, nullptr);
}

}  // namespace

void Win32Console::WriteOutput(std::wstring_view text) {
    WriteTo(STD_OUTPUT_HANDLE, text);
}

void Win32Console::WriteError(std::wstring_view text) {
    WriteTo(STD_ERROR_HANDLE, text);
}

}  // namespace kelvra::win32
