/*
 * Refuses service control work: the calls that report an outcome return kCallNotImplemented, with
 * a zero handle or an empty status where there is a value, and the two void calls do nothing. No
 * state changes between calls, so their order does not matter.
 */
#pragma once
// PROVISIONAL: the virtual hardware behind this interface is being built.
#include "os/services.h"
#include "os/sim/fault_injector.h"

namespace kelvra::sim {

// A forward declaration is enough, since only a reference is stored here.
class VirtualMachine;

class VirtualServiceManager final : public os::IServiceControl {
public:
    explicit VirtualServiceManager(VirtualMachine& machine) : machine_(machine) {}
    os::Result<os::ScHandle> OpenSCManager(std::uint32_t) override { return {0, os::error::kCallNotImplemented}; }
    os::Result<os::ScHandle> OpenService(os::ScHandle, std::wstring_view, std::uint32_t) override { return {0, os::error::kCallNotImplemented}; }
    os::Result<os::ServiceStatus> ControlService(os::ScHandle, std::uint32_t) override { return {{}, os::error::kCallNotImplemented}; }
    os::SystemError StartService(os::ScHandle) override { return os::error::kCallNotImplemented; }
    os::Result<os::ScHandle> CreateService(os::ScHandle, const os::ServiceRecord&) override { return {0, os::error::kCallNotImplemented}; }
    os::SystemError ChangeServiceConfig(os::ScHandle, const os::ServiceConfigChange&) override { return os::error::kCallNotImplemented; }
    os::Result<os::ScHandle> LockServiceDatabase(os::ScHandle) override { return {0, os::error::kCallNotImplemented}; }
    // There is nothing to undo, as LockServiceDatabase above hands out no lock.
    void UnlockServiceDatabase(os::ScHandle) override {}
    void CloseServiceHandle(os::ScHandle) override {}

private:
    // Borrowed, not owned; the attribute quiets compilers that warn about unread private fields.
    [[maybe_unused]] VirtualMachine& machine_;
};

}  // namespace kelvra::sim
