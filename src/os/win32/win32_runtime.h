/*
 * Implements os::IRuntime as direct calls. The caller keeps the token that GdiplusStartup writes,
 * since GdiplusShutdown needs it back.
 */
#pragma once
#include "os/runtime.h"

namespace kelvra::win32 {

class Win32Runtime final : public os::IRuntime {
  public:
    void InitCommonControls() override;
    os::HResult CoInitializeEx() override;
    void CoUninitialize() override;
    int GdiplusStartup(std::uintptr_t& token) override;
    void GdiplusShutdown(std::uintptr_t token) override;
    std::uint32_t RegisterWindowMessage(std::wstring_view name) override;
};

}  // namespace kelvra::win32
