#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

using ScHandle = std::uintptr_t;  // 0 = none

inline constexpr std::uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr std::uint32_t kServiceKernelDriver = 1;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceDisabled = 4;
inline constexpr std::uint32_t kServiceErrorNormal = 1;
inline constexpr std::uint32_t kServiceNoChange = 0xFFFFFFFF;
inline constexpr std::uint32_t kServiceControlStop = 1;
inline constexpr std::uint32_t kServiceControlInterrogate = 4;
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceRunning = 4;

// Where the service control manager keeps each service's configuration (below
// HKEY_LOCAL_MACHINE, followed by the service name); the key goes with the service.
inline constexpr const wchar_t* kServicesKeyPath = L"SYSTEM\\CurrentControlSet\\Services\\";

// What CreateServiceW is given (no load order group, tag, dependencies, account or password).
struct ServiceRecord {
    std::wstring serviceName;
    std::wstring displayName;
    std::uint32_t desiredAccess = 0;
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::wstring imagePath;
};

// What ChangeServiceConfigW is given; kServiceNoChange and an empty optional leave a value.
struct ServiceConfigChange {
    std::uint32_t serviceType = kServiceNoChange;
    std::uint32_t startType = kServiceNoChange;
    std::uint32_t errorControl = kServiceNoChange;
    std::optional<std::wstring> imagePath;
};

struct ServiceStatus {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
};

// The service control manager of the local machine.
class IServiceControl {
  public:
    virtual ~IServiceControl() = default;
    virtual Result<ScHandle> OpenSCManager(std::uint32_t access) = 0;
    virtual Result<ScHandle> OpenService(ScHandle manager, std::wstring_view name,
                                         std::uint32_t access) = 0;
    // The status is valid only when the call succeeded.
    virtual Result<ServiceStatus> ControlService(ScHandle service, std::uint32_t control) = 0;
    virtual SystemError StartService(ScHandle service) = 0;
    // Marks the service for deletion; it goes once it is stopped and its last handle closed.
    virtual SystemError DeleteService(ScHandle service) = 0;
    virtual Result<ScHandle> CreateService(ScHandle manager, const ServiceRecord& record) = 0;
    virtual SystemError ChangeServiceConfig(ScHandle service,
                                            const ServiceConfigChange& change) = 0;
    virtual Result<ScHandle> LockServiceDatabase(ScHandle manager) = 0;
    virtual void UnlockServiceDatabase(ScHandle lock) = 0;
    virtual void CloseServiceHandle(ScHandle handle) = 0;
};

}  // namespace kelvra::os
