/*
 * Turns the failure code of a service call into the text printed beside it. The lookup first picks
 * the code list of the call and consults the shared name table only for a code in that list, so
 * one code can have a name for one call and the unknown mark for another. A compile-time check
 * ties the lists to the table, so a listed code can't come back as null.
 */
#include "hardware/service_error_names.h"

#include <algorithm>
#include <array>
#include <span>

namespace kelvra {

namespace {

struct ErrorName {
    os::SystemError code;
    const wchar_t* name;
};

// Every name any call prints, once.
constexpr std::array<ErrorName, 18> kErrorNames{{
    {3, L"ERROR_PATH_NOT_FOUND"},
    {5, L"ERROR_ACCESS_DENIED"},
    {6, L"ERROR_INVALID_HANDLE"},
    {87, L"ERROR_INVALID_PARAMETER"},
    {123, L"ERROR_INVALID_NAME"},
    {1053, L"ERROR_SERVICE_REQUEST_TIMEOUT"},
    {1054, L"ERROR_SERVICE_NO_THREAD"},
    {1055, L"ERROR_SERVICE_DATABASE_LOCKED"},
    {1056, L"ERROR_SERVICE_ALREADY_RUNNING"},
    {1057, L"ERROR_INVALID_SERVICE_ACCOUNT"},
    {1058, L"ERROR_SERVICE_DISABLED"},
    {1059, L"ERROR_CIRCULAR_DEPENDENCY"},
    {1060, L"ERROR_SERVICE_DOES_NOT_EXIST"},
    {1068, L"ERROR_SERVICE_DEPENDENCY_FAIL"},
    {1069, L"ERROR_SERVICE_LOGON_FAILED"},
    {1072, L"ERROR_SERVICE_MARKED_FOR_DELETE"},
    {1075, L"ERROR_SERVICE_DEPENDENCY_DELETED"},
    {1078, L"ERROR_DUPLICATE_SERVICE_NAME"},
}};

// The codes each call names. The create call handles 1073 (the service exists) before it names
// a failure.
constexpr std::array<os::SystemError, 4> kOpenServiceCodes{5, 6, 123, 1060};
constexpr std::array<os::SystemError, 12> kStartServiceCodes{3,    5,    6,    1053, 1054, 1055,
                                                             1056, 1058, 1068, 1069, 1072, 1075};
constexpr std::array<os::SystemError, 7> kCreateServiceCodes{5, 6, 87, 123, 1057, 1059, 1078};

// The span points into the constexpr arrays above, so a returned copy stays valid.
struct CallNames {
    std::span<const os::SystemError> codes;
    const wchar_t* unknown;
};

// The create call leaves the switch and takes the return below it, so the function ends in a
// return on each path.
constexpr CallNames NamesOf(ServiceCall call) {
    switch (call) {
        case ServiceCall::kOpenService:
            return {kOpenServiceCodes, L"??"};
        case ServiceCall::kStartService:
            return {kStartServiceCodes, L"??"};
        case ServiceCall::kCreateService:
            break;
    }
    return {kCreateServiceCodes, L"(]"};
}

constexpr const wchar_t* NameOf(os::SystemError code) {
    for (const ErrorName& entry : kErrorNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// A code added to a list without a row in kErrorNames stops the build. A new ServiceCall must be
// added to this loop by hand, or its list goes unchecked.
constexpr bool EveryListedCodeHasAName() {
    for (ServiceCall call :
         {ServiceCall::kOpenService, ServiceCall::kStartService, ServiceCall::kCreateService}) {
        for (os::SystemError code : NamesOf(call).codes) {
            if (NameOf(code) == nullptr)
                return false;
        }
    }
    return true;
}
static_assert(EveryListedCodeHasAName());

}  // namespace

const wchar_t* ServiceErrorName(ServiceCall call, os::SystemError code) {
    const CallNames names = NamesOf(call);
    if (std::find(names.codes.begin(), names.codes.end(), code) == names.codes.end())
        return names.unknown;
    return NameOf(code);
}

}  // namespace kelvra
