#pragma once
// The interactive window station and its default desktop, where every program of the virtual
// panel runs.
#include "os/sim/machine/fault_injector.h"
#include "os/window_station.h"

namespace kelvra::sim {

class SimWindowStation final : public os::IWindowStation {
  public:
    explicit SimWindowStation(FaultInjector& faults) : faults_(faults) {}
    os::Result<std::wstring> GetProcessWindowStationName() override;
    os::Result<std::wstring> GetThreadDesktopName() override;

  private:
    os::Result<std::wstring> NameOf(const char* objectStep, const wchar_t* name);

    FaultInjector& faults_;
};

}  // namespace kelvra::sim
