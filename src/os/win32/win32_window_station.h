/*
 * Reports the names of the process's window station and the calling thread's desktop, or an error.
 */
#pragma once
#include "os/window_station.h"

namespace kelvra::win32 {

class Win32WindowStation final : public os::IWindowStation {
  public:
    os::Result<std::wstring> GetProcessWindowStationName() override;
    os::Result<std::wstring> GetThreadDesktopName() override;
};

}  // namespace kelvra::win32
