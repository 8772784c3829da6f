#include "os/win32/test_support/wine_detection.h"

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

bool RunsUnderWine() {
    // Wine's ntdll exports its version query; the one of Windows does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kelvra::win32
