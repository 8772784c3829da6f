#pragma once
// The driver services that Kelvra itself created. When Kelvra creates a service it writes the
// REG_DWORD value "CreatedByKelvra" = 1 into the service's own key
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>), which the service control manager deletes
// with the service. The removal of the product (Kelvra.exe /UNINSTALL) stops and deletes the
// services that carry it and leaves every other service alone, such as one the panel maker's
// image installed before Kelvra came.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/os.h"

namespace kelvra {

inline constexpr const wchar_t* kCreatedByKelvraValue = L"CreatedByKelvra";

// Writes the mark into the key of a service just created; the system error of the failed step.
os::SystemError MarkServiceCreatedByKelvra(os::IRegistry& registry, std::wstring_view serviceName);

// Whether the service's key carries the mark.
bool WasCreatedByKelvra(os::IRegistry& registry, std::wstring_view serviceName);

// Stops and deletes each service of `serviceNames` that Kelvra created, tracing every step
// ("Kelvra: /UNINSTALL: ..."). Returns the number of marked services that could not be deleted.
int RemoveServicesCreatedByKelvra(os::Os& os, std::span<const std::wstring> serviceNames);

}  // namespace kelvra
