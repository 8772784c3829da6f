#pragma once
// WMI through its COM interfaces. The system's sink is handed to an unsecured apartment wrapped
// in a real IWbemObjectSink that forwards every call to it.
#include "os/wmi.h"

namespace kelvra::win32 {

class Win32Wmi final : public os::IWmi {
  public:
    os::HrResult<std::unique_ptr<os::IWmiLocator>> CreateLocator() override;
    os::HrResult<std::unique_ptr<os::IWmiUnsecuredApartment>> CreateUnsecuredApartment() override;
    os::HResult CoSetProxyBlanket(os::IWmiServices& services, std::uint32_t authnLevel) override;
};

}  // namespace kelvra::win32
