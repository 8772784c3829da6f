#pragma once
// WMI as one process of the virtual machine sees it: the locator, connections, enumerators,
// unsecured apartments and stubs, all in front of the machine's one VirtualWmiService. Creating
// an object and every call that goes to the service fail with CO_E_NOTINITIALIZED on a thread
// that has not joined COM.
#include <cstdint>

#include "os/sim/boundary/sim_desktop_services.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_wmi_service.h"
#include "os/wmi.h"

namespace kelvra::sim {

class SimWmi final : public os::IWmi {
  public:
    SimWmi(VirtualWmiService& service, const SimRuntime& runtime, FaultInjector& faults,
           std::uint32_t processId)
        : service_(service), runtime_(runtime), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IWmiLocator>> CreateLocator() override;
    os::HrResult<std::unique_ptr<os::IWmiUnsecuredApartment>> CreateUnsecuredApartment() override;
    os::HResult CoSetProxyBlanket(os::IWmiServices& services, std::uint32_t authnLevel) override;

  private:
    VirtualWmiService& service_;
    const SimRuntime& runtime_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

}  // namespace kelvra::sim
