/*
 * Hands debug text to Windows through a null-terminated copy, since a string view need not end in
 * a terminator.
 */
#include "os/win32/win32_debug_output.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

void Win32DebugOutput::OutputDebugString(std::wstring_view text) {
    const std::wstring terminatedText(text);
    ::OutputDebugStringW(terminatedText.c_str());
}

}  // namespace kelvra::win32
