/*
 * Drives the Windows service control manager: opens it and its services, then creates, configures,
 * starts, controls and deletes them. Handles cross the interface as numbers. Reported outcomes go
 * through HandleResult or CallResult, which fetch the error right after the call, before another
 * call can replace the thread's last error.
 */
#include "os/win32/win32_services.h"

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

SC_HANDLE Native(os::ScHandle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}

// A handle-returning call's outcome: the handle, or none with the call's error code.
template <typename NativeHandle>
os::Result<os::ScHandle> HandleResult(NativeHandle handle) {
    // The template serves both SC_HANDLE and SC_LOCK, which are different pointer types but both
    // use null for failure.
    if (handle == nullptr)
        return {0, LastErrorOfFailedCall()};
    return {reinterpret_cast<os::ScHandle>(handle), os::error::kSuccess};
}

os::SystemError CallResult(BOOL succeeded) {
    return succeeded ? os::error::kSuccess : LastErrorOfFailedCall();
}

}  // namespace

os::Result<os::ScHandle> Win32ServiceControl::OpenSCManager(std::uint32_t access) {
    // The local machine and its active database.
    return HandleResult(::OpenSCManagerW(nullptr, nullptr, access));
}

os::Result<os::ScHandle> Win32ServiceControl::OpenService(os::ScHandle manager,
                                                          std::wstring_view name,
                                                          std::uint32_t access) {
    const std::wstring terminatedName(name);
    return HandleResult(::OpenServiceW(Native(manager), terminatedName.c_str(), access));
}

os::Result<os::ServiceStatus> Win32ServiceControl::ControlService(os::ScHandle service,
                                                                  std::uint32_t control) {
    SERVICE_STATUS status{};
    const os::SystemError error = CallResult(::ControlService(Native(service), control, &status));
    // The status goes back even with an error. If the call failed without filling it in, both
    // fields are 0 from the initialiser, so the error has to be looked at first.
    return {{status.dwServiceType, status.dwCurrentState}, error};
}

os::SystemError Win32ServiceControl::StartService(os::ScHandle service) {
    // The service's main function gets no extra arguments. Success means the start was accepted,
    // not that the service is already running.
    return CallResult(::StartServiceW(Native(service), 0, nullptr));
}

os::SystemError Win32ServiceControl::DeleteService(os::ScHandle service) {
    // This only marks the service for deletion; its entry goes once it has stopped and its open
    // handles are closed.
    return CallResult(::DeleteService(Native(service)));
}

os::Result<os::ScHandle> Win32ServiceControl::CreateService(os::ScHandle manager,
                                                            const os::ServiceRecord& record) {
    // The trailing nulls mean no load-order group, no tag, no dependencies, the LocalSystem
    // account and no password.
    return HandleResult(::CreateServiceW(
        Native(manager), record.serviceName.c_str(), record.displayName.c_str(),
        record.desiredAccess, record.serviceType, record.startType, record.errorControl,
        record.imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

os::SystemError Win32ServiceControl::ChangeServiceConfig(os::ScHandle service,
                                                         const os::ServiceConfigChange& change) {
    // Null leaves the stored path as it is, whereas an empty string would be passed on as a new
    // path, so a missing value must not be turned into an empty one. The later nulls likewise mean
    // no change.
    const wchar_t* imagePath = change.imagePath ? change.imagePath->c_str() : nullptr;
    return CallResult(::ChangeServiceConfigW(Native(service), change.serviceType, change.startType,
                                             change.errorControl, imagePath, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr));
}

os::Result<os::ScHandle> Win32ServiceControl::LockServiceDatabase(os::ScHandle manager) {
    // The lock is not a service handle: it goes back through UnlockServiceDatabase, not
    // CloseServiceHandle.
    return HandleResult(::LockServiceDatabase(Native(manager)));
}

void Win32ServiceControl::UnlockServiceDatabase(os::ScHandle lock) {
    ::UnlockServiceDatabase(reinterpret_cast<SC_LOCK>(lock));
}

void Win32ServiceControl::CloseServiceHandle(os::ScHandle handle) {
    ::CloseServiceHandle(Native(handle));
}

}  // namespace kelvra::win32
