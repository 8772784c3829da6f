#pragma once
// The names of the process's window station and of the calling thread's desktop.
#include <string>

#include "os/result.h"

namespace kelvra::os {

class IWindowStation {
  public:
    virtual ~IWindowStation() = default;
    // Each fails when the object cannot be had or its name cannot be read; a name is cut to
    // 63 characters.
    virtual Result<std::wstring> GetProcessWindowStationName() = 0;
    virtual Result<std::wstring> GetThreadDesktopName() = 0;
};

}  // namespace kelvra::os
