#pragma once
#include <cstdint>
#include <string_view>

namespace kelvra::os {

using HResult = std::int32_t;

namespace hresult {
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
// A COM call on a thread that has not joined an apartment.
inline constexpr HResult kNotInitialized = static_cast<HResult>(0x800401F0);
}  // namespace hresult

// Process-wide runtimes started and stopped by the application: common controls, COM, GDI+,
// and the registered window messages shared by every process of the desktop.
class IRuntime {
  public:
    virtual ~IRuntime() = default;
    virtual void InitCommonControls() = 0;
    // The calling thread joins the multithreaded apartment; a negative result is a failure.
    // A thread that has joined already gets kFalse; every successful call needs its
    // CoUninitialize on the same thread.
    virtual HResult CoInitializeEx() = 0;
    virtual void CoUninitialize() = 0;
    // GDI+ status: 0 (Ok) on success, with the token to give back at shut-down.
    virtual int GdiplusStartup(std::uintptr_t& token) = 0;
    virtual void GdiplusShutdown(std::uintptr_t token) = 0;
    // The same id for every process that registers the name; 0 on failure.
    virtual std::uint32_t RegisterWindowMessage(std::wstring_view name) = 0;
};

}  // namespace kelvra::os
