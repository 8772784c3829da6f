#include "setup/setup_trace.h"

#include <windows.h>

namespace kelvra::setup {

void TraceLine(const std::wstring& text) {
    const std::wstring line = L"kelvra-setup: " + text + L"\n";
    ::OutputDebugStringW(line.c_str());
}

Failure SystemFailure(const std::wstring& text, unsigned long code) {
    return Fail(Format(L"%s ERR %lu", text, code), static_cast<std::uint32_t>(code));
}

}  // namespace kelvra::setup
