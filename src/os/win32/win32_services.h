/*
 * Implements os::IServiceControl without state of its own. OpenSCManager comes first: its handle
 * opens or creates services and takes the database lock, and the service handles then serve the
 * remaining operations. The caller closes manager and service handles with CloseServiceHandle. The
 * access masks given at opening decide which later calls Windows allows.
 */
#pragma once
#include "os/services.h"

namespace kelvra::win32 {

class Win32ServiceControl final : public os::IServiceControl {
  public:
    os::Result<os::ScHandle> OpenSCManager(std::uint32_t access) override;
    os::Result<os::ScHandle> OpenService(os::ScHandle manager, std::wstring_view name,
                                         std::uint32_t access) override;
    os::Result<os::ServiceStatus> ControlService(os::ScHandle service,
                                                 std::uint32_t control) override;
    os::SystemError StartService(os::ScHandle service) override;
    os::SystemError DeleteService(os::ScHandle service) override;
    os::Result<os::ScHandle> CreateService(os::ScHandle manager,
                                           const os::ServiceRecord& record) override;
    os::SystemError ChangeServiceConfig(os::ScHandle service,
                                        const os::ServiceConfigChange& change) override;
    os::Result<os::ScHandle> LockServiceDatabase(os::ScHandle manager) override;
    void UnlockServiceDatabase(os::ScHandle lock) override;
    void CloseServiceHandle(os::ScHandle handle) override;
};

}  // namespace kelvra::win32
