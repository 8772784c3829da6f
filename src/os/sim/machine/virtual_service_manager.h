#pragma once
// The virtual machine's service control manager, holding kernel driver services. The machine
// side sets services up (missing, stopped, running, disabled, or hanging in their start), the
// calls behave as the real manager's do, and every call is logged for the tests and the runner.
// Each service has its key in the virtual registry (os::kServicesKeyPath), made with the
// service and deleted with it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/services.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

// How an installed service behaves before and during a start.
enum class ServiceSetup {
    kStopped,   // installed with demand start, starts when asked
    kRunning,   // installed and running already
    kDisabled,  // start type disabled: StartService fails with 1058
    kHang,      // the start is accepted but the driver never reaches the running state
};

struct VirtualService {
    os::ServiceRecord record;  // as created (desired access as asked at creation)
    std::uint32_t state = os::kServiceStopped;
    // How long a start takes to reach the running state; none: never.
    std::optional<std::uint32_t> startDelayMs;
    std::uint64_t runningAtMs = 0;  // while start-pending
    // DeleteService was called: the service goes once it is stopped and no handle is open.
    bool markedForDelete = false;
};

struct ServiceCall {
    std::uint64_t timeMs = 0;
    std::wstring call;  // e.g. L"StartServiceW(genport)"
};

struct ServiceSummary {
    std::wstring name;
    std::wstring state;  // "running", "stopped", "disabled", "start-pending", "hang"
    std::wstring imagePath;
};

class VirtualServiceManager final : public os::IServiceControl {
  public:
    // A started driver needs this long to report running, so a starter has to poll.
    static constexpr std::uint32_t kDefaultStartDelayMs = 1500;

    explicit VirtualServiceManager(VirtualMachine& machine) : machine_(machine) {}

    // Machine side.
    void InstallService(std::wstring_view name, std::wstring_view imagePath,
                        ServiceSetup setup = ServiceSetup::kStopped);
    void RemoveService(std::wstring_view name);
    void SetStartDelay(std::wstring_view name, std::optional<std::uint32_t> delayMs);
    // The service as it stands now; null when it is not installed.
    const VirtualService* Find(std::wstring_view name);
    // Whether a running service loads its driver from a file of this name ("GenPort.sys").
    bool IsDriverRunning(std::wstring_view imageFileName);
    std::vector<ServiceSummary> ListServices();
    const std::vector<ServiceCall>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Manager, service and lock handles not closed yet.
    std::size_t openHandleCount() const { return handles_.size(); }
    bool databaseLocked() const { return lockHandle_ != 0; }

    // IServiceControl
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

  private:
    enum class HandleKind { kManager, kService, kLock };
    struct OpenHandle {
        HandleKind kind;
        std::wstring serviceKey;  // kService: the normalised name
    };

    void Log(std::wstring call);
    std::optional<std::uint32_t> Fault(std::string_view step);
    VirtualService* Lookup(std::wstring_view name);
    VirtualService* ServiceOf(os::ScHandle handle);
    bool IsManager(os::ScHandle handle) const;
    std::wstring NameOf(os::ScHandle handle) const;
    os::ScHandle NewHandle(HandleKind kind, std::wstring serviceKey = {});
    void Advance(VirtualService& service);
    // Removes a service marked for deletion once it is stopped and has no open handle.
    void DeleteIfDue(const std::wstring& key);
    static std::wstring RegistryKeyOf(std::wstring_view name);

    VirtualMachine& machine_;
    std::map<std::wstring, VirtualService> services_;  // by upper-case name
    std::map<os::ScHandle, OpenHandle> handles_;
    os::ScHandle nextHandle_ = 0x5C0000;
    os::ScHandle lockHandle_ = 0;
    std::vector<ServiceCall> calls_;
};

}  // namespace kelvra::sim
