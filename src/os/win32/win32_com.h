#pragma once
// COM texts, GUIDs and the last error on Windows, and the reference holder the COM wrappers of
// this backend share.
#include <utility>

#include "os/com.h"
#include "os/win32/win32_api.h"

namespace kelvra::win32 {

// Holds one reference to a COM interface and releases it.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    explicit ComRef(T* pointer) : pointer_(pointer) {}
    ~ComRef() { Reset(); }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    // Where a call stores a new interface pointer; the one held before is released first.
    T** Put() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr)
            std::exchange(pointer_, nullptr)->Release();
    }

  private:
    T* pointer_ = nullptr;
};

// A BSTR owned by the portable code; freed with the object.
class Win32SysString final : public os::ISysString {
  public:
    explicit Win32SysString(BSTR text) : text_(text) {}
    ~Win32SysString() override { ::SysFreeString(text_); }
    Win32SysString(const Win32SysString&) = delete;
    Win32SysString& operator=(const Win32SysString&) = delete;

    std::wstring_view Text() const override { return {text_, ::SysStringLen(text_)}; }
    BSTR Native() const { return text_; }

  private:
    BSTR text_;
};

// Every ISysString this backend sees comes from Win32Com.
inline BSTR NativeText(const os::ISysString& text) {
    return static_cast<const Win32SysString&>(text).Native();
}

os::Guid FromNative(const GUID& guid);
GUID ToNative(const os::Guid& guid);

class Win32Com final : public os::ICom {
  public:
    std::unique_ptr<os::ISysString> SysAllocString(std::wstring_view text) override;
    os::HrResult<os::Guid> CoCreateGuid() override;
    os::SystemError GetLastError() override;
};

}  // namespace kelvra::win32
