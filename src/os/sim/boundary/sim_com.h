#pragma once
// COM texts, GUIDs and the threads' last error codes on the virtual machine.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "os/com.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_scheduler.h"

namespace kelvra::sim {

// Fault steps.
inline constexpr char kSysAllocStringStep[] = "SysAllocString";
inline constexpr char kCoCreateGuidStep[] = "CoCreateGuid";

class SimCom final : public os::ICom {
  public:
    SimCom(VirtualScheduler& scheduler, FaultInjector& faults)
        : scheduler_(scheduler), faults_(faults) {}

    // A failed allocation leaves ERROR_NOT_ENOUGH_MEMORY as the thread's last error.
    std::unique_ptr<os::ISysString> SysAllocString(std::wstring_view text) override;
    // GUIDs are made from a counter, so a run is the same every time; none is GUID_NULL.
    os::HrResult<os::Guid> CoCreateGuid() override;
    os::SystemError GetLastError() override;

    // A GUID that no other call hands out, for the machine's own use (the event context of
    // another program's volume change).
    os::Guid NewGuid();

  private:
    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    std::map<std::uint32_t, os::SystemError> lastErrors_;
    std::uint32_t guidCounter_ = 0;
};

}  // namespace kelvra::sim
