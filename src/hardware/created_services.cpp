#include "hardware/created_services.h"

#include "base/trace.h"

namespace kelvra {

namespace {

constexpr std::uint32_t kCreatedMark = 1;
// A kernel driver stops when it is unloaded; it is given as long as a start is.
constexpr int kStopWaitRounds = 10;
constexpr std::uint32_t kStopWaitPauseMs = 1000;

std::wstring ServiceKeyPath(std::wstring_view serviceName) {
    return os::kServicesKeyPath + std::wstring(serviceName);
}

// Stops the service and waits until it reports stopped; the error of the stop request, or
// kServiceRequestTimeout when it never stopped.
os::SystemError StopService(os::Os& os, os::ScHandle service) {
    const os::Result<os::ServiceStatus> stop =
        os.services.ControlService(service, os::kServiceControlStop);
    if (stop.error == os::error::kServiceNotActive)
        return os::error::kSuccess;
    if (!stop.ok())
        return stop.error;
    for (int round = 0; round < kStopWaitRounds; ++round) {
        // An interrogation of a stopped driver fails: it is no longer active.
        const os::Result<os::ServiceStatus> status =
            os.services.ControlService(service, os::kServiceControlInterrogate);
        if (status.error == os::error::kServiceNotActive ||
            (status.ok() && status.value.currentState == os::kServiceStopped)) {
            return os::error::kSuccess;
        }
        os.clock.Sleep(kStopWaitPauseMs);
    }
    return os::error::kServiceRequestTimeout;
}

// Stops and deletes one service if Kelvra created it; false when a marked service stays.
bool RemoveIfCreatedByKelvra(os::Os& os, os::ScHandle manager, const std::wstring& name) {
    const os::Result<os::ScHandle> service =
        os.services.OpenService(manager, name, os::kServiceAllAccess);
    if (service.error == os::error::kServiceDoesNotExist) {
        Trace(os.debug, L"Kelvra: /UNINSTALL: %s is not installed\n", name);
        return true;
    }
    if (!service.ok()) {
        Trace(os.debug, L"Kelvra: /UNINSTALL: Fail to OpenService(%s) ERR#%08X\n", name,
              service.error);
        // Without the service the mark cannot be told either; a marked one stays.
        return !WasCreatedByKelvra(os.registry, name);
    }
    bool removed = true;
    if (!WasCreatedByKelvra(os.registry, name)) {
        Trace(os.debug, L"Kelvra: /UNINSTALL: %s was not created by Kelvra, left alone\n", name);
    } else {
        const os::SystemError stopError = StopService(os, service.value);
        if (stopError != os::error::kSuccess) {
            // Deleted anyway: the service goes when the driver is finally unloaded.
            Trace(os.debug, L"Kelvra: /UNINSTALL: Fail to stop %s ERR#%08X\n", name, stopError);
        }
        const os::SystemError deleteError = os.services.DeleteService(service.value);
        if (deleteError == os::error::kSuccess) {
            Trace(os.debug, L"Kelvra: /UNINSTALL: %s stopped and deleted\n", name);
        } else {
            Trace(os.debug, L"Kelvra: /UNINSTALL: Fail to DeleteService(%s) ERR#%08X\n", name,
                  deleteError);
            removed = false;
        }
    }
    os.services.CloseServiceHandle(service.value);
    return removed;
}

}  // namespace

os::SystemError MarkServiceCreatedByKelvra(os::IRegistry& registry, std::wstring_view serviceName) {
    const os::Result<os::RegistryKey> key =
        registry.OpenKey(os::kHkeyLocalMachine, ServiceKeyPath(serviceName), os::kKeySetValue);
    if (!key.ok())
        return key.error;
    const os::SystemError error =
        registry.SetDwordValue(key.value, kCreatedByKelvraValue, kCreatedMark);
    registry.CloseKey(key.value);
    return error;
}

bool WasCreatedByKelvra(os::IRegistry& registry, std::wstring_view serviceName) {
    const os::Result<os::RegistryKey> key =
        registry.OpenKey(os::kHkeyLocalMachine, ServiceKeyPath(serviceName), os::kKeyRead);
    if (!key.ok())
        return false;
    const os::Result<std::uint32_t> mark =
        registry.QueryDwordValue(key.value, kCreatedByKelvraValue);
    registry.CloseKey(key.value);
    return mark.ok() && mark.value == kCreatedMark;
}

int RemoveServicesCreatedByKelvra(os::Os& os, std::span<const std::wstring> serviceNames) {
    const os::Result<os::ScHandle> manager = os.services.OpenSCManager(os::kScManagerAllAccess);
    if (!manager.ok()) {
        Trace(os.debug, L"Kelvra: /UNINSTALL: OpenServiceControlManager ERR#%08X\n", manager.error);
        int marked = 0;
        for (const std::wstring& name : serviceNames)
            marked += WasCreatedByKelvra(os.registry, name) ? 1 : 0;
        return marked;
    }
    int left = 0;
    for (const std::wstring& name : serviceNames) {
        if (!RemoveIfCreatedByKelvra(os, manager.value, name))
            ++left;
    }
    os.services.CloseServiceHandle(manager.value);
    return left;
}

}  // namespace kelvra
