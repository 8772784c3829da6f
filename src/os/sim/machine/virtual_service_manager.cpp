/*
 * Keeps driver services in a map by upper-case name and answers service control calls through
 * handles, which store that name rather than a pointer, so a handle can outlast its service. A
 * control call is logged first; those that can return an error then ask the fault injector, and
 * only after that check their arguments and touch any state. No timer drives a start: StartService
 * stores a due time, and Advance turns the pending service into a running one when a lookup or
 * listing next finds that time reached. Deletion takes two steps, a mark and then the removal,
 * which waits until the service is stopped and its last handle is closed.
 */
#include "os/sim/machine/virtual_service_manager.h"

#include <cwchar>

#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

namespace {

// Win32 error numbers, so callers can handle these results as they would the real manager's.
constexpr os::SystemError kServiceDatabaseLocked = 1055;
constexpr os::SystemError kInvalidServiceControl = 1052;
constexpr os::SystemError kDuplicateServiceName = 1078;
constexpr os::SystemError kServiceMarkedForDelete = 1072;

// "0x", at most eight digits and the terminator make 11 characters, so 16 are enough for every
// 32-bit value; 983103 gives "0xF003F".
std::wstring Hex(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", static_cast<unsigned>(value));
    return text;
}

// Cuts after the last separator of either kind: "C:\drv\a.sys" gives "a.sys". A path without a
// separator comes back whole, and one that ends in a separator gives an empty name.
std::wstring FileNameOf(std::wstring_view path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

// Driver image paths may be given in the kernel's form, "\??\C:\...".
std::wstring_view DosPathOf(std::wstring_view imagePath) {
    // The result is a view into the argument, so the caller's string has to outlive it.
    constexpr std::wstring_view kKernelPrefix = L"\\??\\";
    return imagePath.starts_with(kKernelPrefix) ? imagePath.substr(kKernelPrefix.size())
                                                : imagePath;
}

}  // namespace

// Puts a service in place directly, without a log entry, a fault check or a handle. An existing
// service of the same name is replaced, deletion mark included, and handles already open on that
// name then refer to the new one.
void VirtualServiceManager::InstallService(std::wstring_view name, std::wstring_view imagePath,
                                           ServiceSetup setup) {
    VirtualService service;
    service.record = os::ServiceRecord{
        std::wstring(name),
        std::wstring(name),
        os::kServiceAllAccess,
        os::kServiceKernelDriver,
        setup == ServiceSetup::kDisabled ? os::kServiceDisabled : os::kServiceDemandStart,
        os::kServiceErrorNormal,
        std::wstring(imagePath)};
    service.state = setup == ServiceSetup::kRunning ? os::kServiceRunning : os::kServiceStopped;
    // A missing delay is what makes a start hang, as Advance then leaves the service pending. The
    // other setups get the default, even a disabled one, so that it starts normally once its start
    // type is changed.
    if (setup != ServiceSetup::kHang)
        service.startDelayMs = kDefaultStartDelayMs;
    services_[UpperCase(name)] = std::move(service);
    machine_.registry().CreateKey(RegistryKeyOf(name));
}

// Removes the service whatever its state and open handles. Those handles stay in the table until
// closed, but ServiceOf no longer finds a service for them, so calls through them fail with
// kInvalidHandle.
void VirtualServiceManager::RemoveService(std::wstring_view name) {
    services_.erase(UpperCase(name));
    machine_.registry().DeleteKey(RegistryKeyOf(name));
}

std::wstring VirtualServiceManager::RegistryKeyOf(std::wstring_view name) {
    return os::kServicesKeyPath + std::wstring(name);
}

// Reads the stored state without calling Advance first; that is enough, because a pending start
// and a running driver both hold the removal back.
void VirtualServiceManager::DeleteIfDue(const std::wstring& key) {
    auto it = services_.find(key);
    if (it == services_.end() || !it->second.markedForDelete ||
        it->second.state != os::kServiceStopped) {
        return;
    }
    for (const auto& [handle, open] : handles_) {
        if (open.kind == HandleKind::kService && open.serviceKey == key)
            return;
    }
    // The name is copied before the erase destroys the record. The registry key is addressed by
    // the name as it was spelled at creation, not by the upper-case map key.
    const std::wstring name = it->second.record.serviceName;
    services_.erase(it);
    machine_.registry().DeleteKey(RegistryKeyOf(name));
}

// A start already pending keeps its due time, but taking the delay away makes it hang. Giving a
// hanging start a delay leaves the old due time in place, 0 if none was ever set, so such a start
// completes at the next Advance.
void VirtualServiceManager::SetStartDelay(std::wstring_view name,
                                          std::optional<std::uint32_t> delayMs) {
    if (VirtualService* service = Lookup(name))
        service->startDelayMs = delayMs;
}

// The pointer leads into the map: adding or removing other services leaves it valid, removing this
// one does not.
const VirtualService* VirtualServiceManager::Find(std::wstring_view name) {
    return Lookup(name);
}

bool VirtualServiceManager::IsDriverRunning(std::wstring_view imageFileName) {
    const std::wstring wanted = UpperCase(imageFileName);
    for (auto& [key, service] : services_) {
        Advance(service);
        if (service.state == os::kServiceRunning &&
            UpperCase(FileNameOf(service.record.imagePath)) == wanted) {
            return true;
        }
    }
    return false;
}

std::vector<ServiceSummary> VirtualServiceManager::ListServices() {
    std::vector<ServiceSummary> list;
    for (auto& [key, service] : services_) {
        Advance(service);
        std::wstring state = L"stopped";
        // The order of the tests decides which word wins. A running service reads "running" even
        // if its start type is disabled now, and one without a delay reads "hang" both before its
        // start and during it.
        if (service.state == os::kServiceRunning) {
            state = L"running";
        } else if (service.record.startType == os::kServiceDisabled) {
            state = L"disabled";
        } else if (!service.startDelayMs) {
            state = L"hang";
        } else if (service.state == os::kServiceStartPending) {
            state = L"start-pending";
        }
        list.push_back({service.record.serviceName, state, service.record.imagePath});
    }
    return list;
}

// Called before the outcome is known, so failed calls are in the list too, stamped with the
// virtual time.
void VirtualServiceManager::Log(std::wstring call) {
    calls_.push_back({machine_.scheduler().NowMs(), std::move(call)});
}

// A value is the error the caller returns at once, before it changes anything; an empty result
// lets the call go on.
std::optional<std::uint32_t> VirtualServiceManager::Fault(std::string_view step) {
    return machine_.faults().Take(step);
}

// Advances the service before handing it out, so callers can test its state without looking at the
// clock themselves.
VirtualService* VirtualServiceManager::Lookup(std::wstring_view name) {
    auto it = services_.find(UpperCase(name));
    if (it == services_.end())
        return nullptr;
    Advance(it->second);
    return &it->second;
}

// Null covers an unknown handle, a handle of another kind, and a service that was removed while
// the handle stayed open. Callers answer kInvalidHandle to all three.
VirtualService* VirtualServiceManager::ServiceOf(os::ScHandle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.kind != HandleKind::kService)
        return nullptr;
    return Lookup(it->second.serviceKey);
}

bool VirtualServiceManager::IsManager(os::ScHandle handle) const {
    auto it = handles_.find(handle);
    return it != handles_.end() && it->second.kind == HandleKind::kManager;
}

// Makes a readable name for the log from any handle, valid or not. An unknown one shows as "?" and
// its number, and a service that is gone shows as its upper-case key.
std::wstring VirtualServiceManager::NameOf(os::ScHandle handle) const {
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return L"?" + Hex(static_cast<std::uint32_t>(handle));
    switch (it->second.kind) {
        case HandleKind::kManager:
            return L"manager";
        case HandleKind::kLock:
            return L"lock";
        case HandleKind::kService:
            break;
    }
    auto service = services_.find(it->second.serviceKey);
    return service != services_.end() ? service->second.record.serviceName : it->second.serviceKey;
}

// Numbers go up in steps of 8 from 0x5C0000 and are not given out again, so a closed handle stays
// unknown. Zero stays free to mean failure, and "not locked" in lockHandle_.
os::ScHandle VirtualServiceManager::NewHandle(HandleKind kind, std::wstring serviceKey) {
    const os::ScHandle handle = nextHandle_;
    nextHandle_ += 8;
    handles_[handle] = OpenHandle{kind, std::move(serviceKey)};
    return handle;
}

// With a start at 2000 ms and a delay of 1500 the due time is 3500: a look at 3499 still finds the
// service pending, one at 3500 makes it running.
void VirtualServiceManager::Advance(VirtualService& service) {
    if (service.state == os::kServiceStartPending && service.startDelayMs &&
        machine_.scheduler().NowMs() >= service.runningAtMs) {
        service.state = os::kServiceRunning;
    }
}

os::Result<os::ScHandle> VirtualServiceManager::OpenSCManager(std::uint32_t access) {
    Log(L"OpenSCManagerW(" + Hex(access) + L")");
    if (auto error = Fault("OpenSCManagerW"))
        return {0, *error};
    return {NewHandle(HandleKind::kManager), os::error::kSuccess};
}

os::Result<os::ScHandle> VirtualServiceManager::OpenService(os::ScHandle manager,
                                                            std::wstring_view name,
                                                            std::uint32_t access) {
    Log(L"OpenServiceW(" + std::wstring(name) + L", " + Hex(access) + L")");
    if (auto error = Fault("OpenServiceW"))
        return {0, *error};
    if (!IsManager(manager))
        return {0, os::error::kInvalidHandle};
    if (name.empty())
        return {0, os::error::kInvalidName};
    const VirtualService* service = Lookup(name);
    if (service == nullptr)
        return {0, os::error::kServiceDoesNotExist};
    // A marked service gets no new handles, so its open handles can only become fewer until the
    // removal.
    if (service->markedForDelete)
        return {0, kServiceMarkedForDelete};
    return {NewHandle(HandleKind::kService, UpperCase(name)), os::error::kSuccess};
}

os::Result<os::ServiceStatus> VirtualServiceManager::ControlService(os::ScHandle handle,
                                                                    std::uint32_t control) {
    Log(L"ControlService(" + NameOf(handle) + L", " + std::to_wstring(control) + L")");
    if (auto error = Fault("ControlService"))
        return {{}, *error};
    VirtualService* service = ServiceOf(handle);
    if (service == nullptr)
        return {{}, os::error::kInvalidHandle};
    // Checked before the state, so an unsupported control gives this error for a stopped service
    // too.
    if (control != os::kServiceControlInterrogate && control != os::kServiceControlStop)
        return {{}, kInvalidServiceControl};
    // A stopped driver cannot be asked or stopped: the call fails and reports no status.
    if (service->state == os::kServiceStopped)
        return {{}, os::error::kServiceNotActive};
    if (control == os::kServiceControlStop) {
        // The driver unloads at once; a start still pending is cancelled.
        service->state = os::kServiceStopped;
        // The status is copied before DeleteIfDue runs, since erasing the service would leave the
        // pointer dangling.
        const os::ServiceStatus status{service->record.serviceType, service->state};
        DeleteIfDue(handles_.at(handle).serviceKey);
        return {status, os::error::kSuccess};
    }
    // ServiceOf has already advanced the service, so a caller can poll with this control: after a
    // start with the default delay it sees start-pending at 1000 ms and running from 1500 ms on.
    return {{service->record.serviceType, service->state}, os::error::kSuccess};
}

// Success means that the start was accepted, not that the driver runs; the caller has to poll for
// that.
os::SystemError VirtualServiceManager::StartService(os::ScHandle handle) {
    Log(L"StartServiceW(" + NameOf(handle) + L")");
    if (auto error = Fault("StartServiceW"))
        return *error;
    VirtualService* service = ServiceOf(handle);
    if (service == nullptr)
        return os::error::kInvalidHandle;
    if (service->record.startType == os::kServiceDisabled)
        return os::error::kServiceDisabled;
    // A start still pending counts as already running as well, so a second call cannot move the
    // due time.
    if (service->state != os::kServiceStopped)
        return os::error::kServiceAlreadyRunning;
    // The image is looked for at the start and not at creation, so a service may be created before
    // its file exists.
    if (!machine_.files().IsFile(DosPathOf(service->record.imagePath)))
        return os::error::kFileNotFound;
    service->state = os::kServiceStartPending;
    if (service->startDelayMs) {
        service->runningAtMs = machine_.scheduler().NowMs() + *service->startDelayMs;
    }
    return os::error::kSuccess;
}

// Sets the mark and nothing more: the handle used here is still open, so the removal is left to
// CloseServiceHandle.
os::SystemError VirtualServiceManager::DeleteService(os::ScHandle handle) {
    Log(L"DeleteService(" + NameOf(handle) + L")");
    if (auto error = Fault("DeleteService"))
        return *error;
    VirtualService* service = ServiceOf(handle);
    if (service == nullptr)
        return os::error::kInvalidHandle;
    if (service->markedForDelete)
        return kServiceMarkedForDelete;
    service->markedForDelete = true;
    return os::error::kSuccess;
}

os::Result<os::ScHandle> VirtualServiceManager::CreateService(os::ScHandle manager,
                                                              const os::ServiceRecord& record) {
    Log(L"CreateServiceW(" + record.serviceName + L", " + record.displayName + L", " +
        Hex(record.desiredAccess) + L", " + std::to_wstring(record.serviceType) + L", " +
        std::to_wstring(record.startType) + L", " + std::to_wstring(record.errorControl) + L", " +
        record.imagePath + L")");
    if (auto error = Fault("CreateServiceW"))
        return {0, *error};
    if (!IsManager(manager))
        return {0, os::error::kInvalidHandle};
    if (record.serviceName.empty())
        return {0, os::error::kInvalidName};
    if (record.imagePath.empty())
        return {0, os::error::kInvalidParameter};
    // A service marked for deletion is still in the map, so its name stays taken until its last
    // handle is closed.
    if (Lookup(record.serviceName) != nullptr)
        return {0, os::error::kServiceExists};
    // Another service already shows this display name, or is called so.
    const std::wstring display = UpperCase(record.displayName);
    for (const auto& [key, service] : services_) {
        if (key == display || UpperCase(service.record.displayName) == display) {
            return {0, kDuplicateServiceName};
        }
    }
    VirtualService service;
    service.record = record;
    service.startDelayMs = kDefaultStartDelayMs;
    const std::wstring key = UpperCase(record.serviceName);
    services_[key] = std::move(service);
    machine_.registry().CreateKey(RegistryKeyOf(record.serviceName));
    // The new handle counts as an open one and holds back a deletion until the caller closes it.
    return {NewHandle(HandleKind::kService, key), os::error::kSuccess};
}

os::SystemError VirtualServiceManager::ChangeServiceConfig(os::ScHandle handle,
                                                           const os::ServiceConfigChange& change) {
    Log(L"ChangeServiceConfigW(" + NameOf(handle) + L", " + Hex(change.serviceType) + L", " +
        Hex(change.startType) + L", " + Hex(change.errorControl) + L", " +
        change.imagePath.value_or(L"-") + L")");
    if (auto error = Fault("ChangeServiceConfigW"))
        return *error;
    VirtualService* service = ServiceOf(handle);
    if (service == nullptr)
        return os::error::kInvalidHandle;
    // The changes take effect in the record at once but leave the state alone: a running driver
    // goes on when its start type becomes disabled, and the next StartService refuses.
    os::ServiceRecord& record = service->record;
    if (change.serviceType != os::kServiceNoChange)
        record.serviceType = change.serviceType;
    if (change.startType != os::kServiceNoChange)
        record.startType = change.startType;
    if (change.errorControl != os::kServiceNoChange)
        record.errorControl = change.errorControl;
    if (change.imagePath)
        record.imagePath = *change.imagePath;
    return os::error::kSuccess;
}

os::Result<os::ScHandle> VirtualServiceManager::LockServiceDatabase(os::ScHandle manager) {
    Log(L"LockServiceDatabase()");
    if (auto error = Fault("LockServiceDatabase"))
        return {0, *error};
    if (!IsManager(manager))
        return {0, os::error::kInvalidHandle};
    // There is one lock for the whole database, and a second request fails at once instead of
    // waiting.
    if (lockHandle_ != 0)
        return {0, kServiceDatabaseLocked};
    lockHandle_ = NewHandle(HandleKind::kLock);
    return {lockHandle_, os::error::kSuccess};
}

void VirtualServiceManager::UnlockServiceDatabase(os::ScHandle lock) {
    Log(L"UnlockServiceDatabase()");
    // The test for zero is needed because lockHandle_ is 0 while nothing is locked, and a zero
    // handle would match it.
    if (lock == 0 || lock != lockHandle_)
        return;
    handles_.erase(lock);
    lockHandle_ = 0;
}

void VirtualServiceManager::CloseServiceHandle(os::ScHandle handle) {
    Log(L"CloseServiceHandle(" + NameOf(handle) + L")");
    auto it = handles_.find(handle);
    // Lock handles are left alone here; UnlockServiceDatabase releases them and clears lockHandle_
    // along with them.
    if (it != handles_.end() && it->second.kind != HandleKind::kLock) {
        // The key is copied because the erase destroys the entry. The erase has to come first, as
        // DeleteIfDue scans the table and would still find this handle. Manager handles have an
        // empty key and skip the check.
        const std::wstring serviceKey = it->second.serviceKey;
        handles_.erase(it);
        if (!serviceKey.empty())
            DeleteIfDue(serviceKey);
    }
}

}  // namespace kelvra::sim
