/*
 * Converts GUIDs between native and portable form field by field, and gives portable code BSTRs,
 * new GUIDs and the thread's last error.
 */
#include "os/win32/win32_com.h"

#include <algorithm>

namespace kelvra::win32 {

os::Guid FromNative(const GUID& guid) {
    os::Guid converted{guid.Data1, guid.Data2, guid.Data3, {}};
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), converted.data4.begin());
    return converted;
}

GUID ToNative(const os::Guid& guid) {
    GUID converted{guid.data1, guid.data2, guid.data3, {}};
    std::copy(guid.data4.begin(), guid.data4.end(), std::begin(converted.Data4));
    return converted;
}

std::unique_ptr<os::ISysString> Win32Com::SysAllocString(std::wstring_view text) {
    // The length is passed explicitly, so zeros inside the text are kept and the view needs no
    // terminator.
    BSTR allocated = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (allocated == nullptr)
        return nullptr;
    return std::make_unique<Win32SysString>(allocated);
}

os::HrResult<os::Guid> Win32Com::CoCreateGuid() {
    GUID guid{};
    const HRESULT hr = ::CoCreateGuid(&guid);
    if (FAILED(hr))
        return {{}, hr};
    return {FromNative(guid), hr};
}

// Call this straight after the failing call, before another Windows call replaces the code.
os::SystemError Win32Com::GetLastError() {
    return ::GetLastError();
}

}  // namespace kelvra::win32
