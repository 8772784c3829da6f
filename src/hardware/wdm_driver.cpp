/*
 * Gets a device open by trying the cheapest step first: open it, else start its service and open
 * again, else install the service, start it and open once more. The steps report through Outcome,
 * and OpenDevice decides which failures end the sequence and which lead on to the next step.
 * Service manager handles are opened and closed within a single method, while the device handle
 * outlives the call and is shared through deviceHandle.
 */
#include "hardware/wdm_driver.h"

#include "hardware/created_services.h"
#include "hardware/service_error_names.h"

namespace kelvra {

namespace {

// Ten rounds of 1000 ms give the 10 seconds that the time-out text in StartService states as fixed
// words, so change them together.
constexpr int kStartWaitRounds = 10;
constexpr std::uint32_t kStartWaitPauseMs = 1000;

}  // namespace

WdmDriver::WdmDriver(os::Os& os) : os_(os) {}

WdmDriver::~WdmDriver() {
    if (deviceHandle != os::kInvalidHandle)
        os_.devices.CloseHandle(deviceHandle);
    deviceHandle = os::kInvalidHandle;
}

Outcome<void> WdmDriver::OpenDevice(const std::wstring& serviceName, const std::wstring& devicePath,
                                    const std::wstring& driverPath) {
    // A failure here is expected while the driver is not loaded, so its error is dropped and the
    // service is tried next.
    if (OpenHandle(devicePath).ok())
        return {};

    // Whatever the reason for a failed start, a time-out included, it is not returned from here;
    // control goes on to Install.
    if (StartService(serviceName).ok()) {
        // Once the service runs, reinstalling is not attempted: a failed open ends the sequence,
        // and CreateFile's code is passed on with the longer text.
        const Outcome<void> opened = OpenHandle(devicePath);
        if (opened.ok())
            return {};
        return Fail(Format(L"Service(%s) is running but cannot CreateFile, %s", serviceName,
                           opened.error()),
                    opened.code());
    }

    // Not running and not startable as registered: (re)install from the application's own
    // driver file and try once more.
    if (const Outcome<void> installed = Install(driverPath, serviceName); !installed.ok())
        return installed;
    // Install only registers the service as demand-start, so the driver still has to be started
    // before the device can be opened.
    if (const Outcome<void> started = StartService(serviceName); !started.ok())
        return started;
    return OpenHandle(devicePath);
}

Outcome<void> WdmDriver::OpenHandle(const std::wstring& devicePath) {
    // Only one device is ever held: a handle from an earlier open is not leaked.
    if (deviceHandle != os::kInvalidHandle) {
        os_.devices.CloseHandle(deviceHandle);
        // Reset before CreateFile, so that a failed open leaves the invalid mark and the
        // destructor does not close the old handle a second time.
        deviceHandle = os::kInvalidHandle;
    }
    const os::Result<os::Handle> device = os_.devices.CreateFile(
        devicePath, os::kGenericRead | os::kGenericWrite, os::kFileShareRead | os::kFileShareWrite,
        os::kOpenExisting, os::kFileFlagOverlapped);
    if (!device.ok() || device.value == os::kInvalidHandle)
        return Fail(Format(L"CreateFile() ERR#%08X", device.error), device.error);
    deviceHandle = device.value;
    return {};
}

Outcome<void> WdmDriver::StartService(const std::wstring& serviceName) {
    Progress(L"<<< StartService(\"%s\")\n", serviceName);
    // Starts out as a success, which is what a service that is already running returns.
    Outcome<void> result;

    const os::Result<os::ScHandle> manager = os_.services.OpenSCManager(os::kScManagerAllAccess);
    if (!manager.ok()) {
        Progress(L">>> StartService.\n");
        return Fail(Format(L"OpenServiceControlManager ERR#%08X", manager.error), manager.error);
    }

    const os::Result<os::ScHandle> service =
        os_.services.OpenService(manager.value, serviceName, os::kServiceAllAccess);
    if (!service.ok()) {
        const std::wstring error =
            Format(L"Open Service ERR#%08X (%s)", service.error,
                   ServiceErrorName(ServiceCall::kOpenService, service.error));
        Progress(L"%s\n", error);
        // The manager handle is already open at this point, so this early return has to close it
        // itself.
        os_.services.CloseServiceHandle(manager.value);
        Progress(L">>> StartService.\n");
        return Fail(error, service.error);
    }
    Progress(L"OpenService() OK.\n");

    const auto isRunning = [&] {
        // An interrogation that fails (a stopped driver) reports no status: not running.
        const os::Result<os::ServiceStatus> status =
            os_.services.ControlService(service.value, os::kServiceControlInterrogate);
        return status.ok() && status.value.currentState == os::kServiceRunning;
    };

    // A running service skips the start request and goes straight to closing the handles.
    if (!isRunning()) {
        const os::SystemError startError = os_.services.StartService(service.value);
        if (startError != os::error::kSuccess) {
            result = Fail(Format(L"StartService ERR#%08X (%s)", startError,
                                 ServiceErrorName(ServiceCall::kStartService, startError)),
                          startError);
            Progress(L"%s\n", result.error());
        } else {
            // The start was accepted; the driver loads in the background. Poll once a second.
            bool running = false;
            // Each round sleeps before it asks, so a fresh start takes at least one second. A
            // driver that comes up after 2.5 seconds is noticed in the third round, about 3
            // seconds in.
            for (int round = 0; round < kStartWaitRounds && !running; ++round) {
                os_.clock.Sleep(kStartWaitPauseMs);
                running = isRunning();
            }
            // No system call failed here, so this failure is made without a code, unlike the
            // others in this method.
            if (!running)
                result = Fail(L"StartService time out (> 10 sec).");
        }
    }

    os_.services.CloseServiceHandle(service.value);
    os_.services.CloseServiceHandle(manager.value);
    Progress(L">>> StartService.\n");
    return result;
}

Outcome<void> WdmDriver::Install(const std::wstring& driverPath, const std::wstring& serviceName) {
    Progress(L"<<< Install(\"%s\", \"%s\")\n", driverPath, serviceName);

    // The path is checked before the service manager is opened, so a missing file or a directory
    // leaves the service database untouched.
    const os::Result<std::uint32_t> attributes = os_.files.FindFirstFileAttributes(driverPath);
    if (!attributes.ok())
        return Fail(Format(L"\"%s\" doesn't exist", driverPath), attributes.error);
    if ((attributes.value & os::kFileAttributeDirectory) != 0)
        return Fail(Format(L"\"%s\" is a directory", driverPath));

    Outcome<void> result;
    const os::Result<os::ScHandle> manager = os_.services.OpenSCManager(os::kScManagerAllAccess);
    if (!manager.ok()) {
        const std::wstring error = L"OpenSCManager() failed.";
        Progress(L"%s\n", error);
        Progress(L">>> Install\n");
        return Fail(error, manager.error);
    }

    // The lock only keeps other installers out meanwhile; the create works without it.
    const os::Result<os::ScHandle> lock = os_.services.LockServiceDatabase(manager.value);

    // The service name is given twice, so the two leading texts of the record are the same.
    const os::ServiceRecord record{serviceName,
                                   serviceName,
                                   os::kServiceAllAccess,
                                   os::kServiceKernelDriver,
                                   os::kServiceDemandStart,
                                   os::kServiceErrorNormal,
                                   driverPath};
    const os::Result<os::ScHandle> created = os_.services.CreateService(manager.value, record);
    if (created.ok()) {
        Progress(L"CreateService() OK.\n");
        // Marked as Kelvra's, so that the removal of the product deletes it again (and only
        // it). A failed mark leaves the service to stay after the removal; the driver is
        // opened all the same.
        const os::SystemError markError = MarkServiceCreatedByKelvra(os_.registry, serviceName);
        if (markError != os::error::kSuccess) {
            Progress(L"Mark CreatedByKelvra ERR#%08X\n", markError);
        }
        os_.services.CloseServiceHandle(created.value);
    } else if (created.error == os::error::kServiceExists) {
        // This branch puts no mark on the service, since it was not created by this call.
        Progress(L"CreateService() return ERROR_SERVICE_EXISTS\n");
        // The service may point at a driver file elsewhere (an older copy): load ours from now on.
        const os::Result<os::ScHandle> existing =
            os_.services.OpenService(manager.value, serviceName, os::kServiceAllAccess);
        // Holds the open error at first and is replaced by the result of the change if the service
        // opens, so the one check below covers both steps.
        os::SystemError changeError = existing.error;
        if (existing.ok()) {
            os::ServiceConfigChange change;
            change.imagePath = driverPath;
            changeError = os_.services.ChangeServiceConfig(existing.value, change);
            os_.services.CloseServiceHandle(existing.value);
        }
        // A failed change is only reported as progress. The result stays a success, and OpenDevice
        // goes on to start the service as it is registered.
        if (changeError != os::error::kSuccess) {
            Progress(L"ChangeServiceConfig() ERR#%08X\n", changeError);
        }
    } else {
        // Kept in result instead of returned at once, so that the lock and the manager handle are
        // still released below.
        result = Fail(Format(L"CreateService ERR#%08X [%s]", created.error,
                             ServiceErrorName(ServiceCall::kCreateService, created.error)),
                      created.error);
        Progress(L"%s\n", result.error());
    }

    // The lock may not have been obtained, so it is released only if it was, and before the
    // manager handle it was taken through is closed.
    if (lock.ok())
        os_.services.UnlockServiceDatabase(lock.value);
    os_.services.CloseServiceHandle(manager.value);
    Progress(L">>> Install\n");
    return result;
}

}  // namespace kelvra
