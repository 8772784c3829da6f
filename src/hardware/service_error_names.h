#pragma once
// The names the driver service layer prints beside the failure codes of the service control
// manager's calls. Each call names only the codes it is known to fail with; any other code gets
// the call's mark for an unknown code.
#include "os/result.h"

namespace kelvra {

enum class ServiceCall { kOpenService, kStartService, kCreateService };

// "ERROR_ACCESS_DENIED" and the like, or "??" ("(]" for the create call) for a code the call
// does not name.
const wchar_t* ServiceErrorName(ServiceCall call, os::SystemError code);

}  // namespace kelvra
