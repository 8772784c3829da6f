/*
 * Runs a table of service call, error code and expected name through ServiceErrorName, where the
 * same code may be named for one call and unknown for another.
 */
#include "hardware/service_error_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra {
namespace {

// Every call names only its own codes: a code another call names, or one nobody names, gets the
// call's mark for an unknown code.
TEST(ServiceErrorNames, EachCallNamesItsOwnCodesOnly) {
    struct Case {
        ServiceCall call;
        os::SystemError code;
        const wchar_t* name;
    };
    constexpr ServiceCall kOpen = ServiceCall::kOpenService;
    constexpr ServiceCall kStart = ServiceCall::kStartService;
    constexpr ServiceCall kCreate = ServiceCall::kCreateService;
    const Case cases[] = {
        {kOpen, 5, L"ERROR_ACCESS_DENIED"},
        {kOpen, 6, L"ERROR_INVALID_HANDLE"},
        {kOpen, 123, L"ERROR_INVALID_NAME"},
        {kOpen, 1060, L"ERROR_SERVICE_DOES_NOT_EXIST"},
        {kOpen, 3, L"??"},
        {kOpen, 87, L"??"},
        {kOpen, 1058, L"??"},
        {kOpen, 0, L"??"},
        {kStart, 3, L"ERROR_PATH_NOT_FOUND"},
        {kStart, 5, L"ERROR_ACCESS_DENIED"},
        {kStart, 6, L"ERROR_INVALID_HANDLE"},
        {kStart, 1053, L"ERROR_SERVICE_REQUEST_TIMEOUT"},
        {kStart, 1054, L"ERROR_SERVICE_NO_THREAD"},
        {kStart, 1055, L"ERROR_SERVICE_DATABASE_LOCKED"},
        {kStart, 1056, L"ERROR_SERVICE_ALREADY_RUNNING"},
        {kStart, 1058, L"ERROR_SERVICE_DISABLED"},
        {kStart, 1068, L"ERROR_SERVICE_DEPENDENCY_FAIL"},
        {kStart, 1069, L"ERROR_SERVICE_LOGON_FAILED"},
        {kStart, 1072, L"ERROR_SERVICE_MARKED_FOR_DELETE"},
        {kStart, 1075, L"ERROR_SERVICE_DEPENDENCY_DELETED"},
        {kStart, 123, L"??"},
        {kStart, 1057, L"??"},
        {kStart, 1060, L"??"},
        {kCreate, 5, L"ERROR_ACCESS_DENIED"},
        {kCreate, 6, L"ERROR_INVALID_HANDLE"},
        {kCreate, 87, L"ERROR_INVALID_PARAMETER"},
        {kCreate, 123, L"ERROR_INVALID_NAME"},
        {kCreate, 1057, L"ERROR_INVALID_SERVICE_ACCOUNT"},
        {kCreate, 1059, L"ERROR_CIRCULAR_DEPENDENCY"},
        {kCreate, 1078, L"ERROR_DUPLICATE_SERVICE_NAME"},
        {kCreate, 2, L"(]"},
        {kCreate, 3, L"(]"},
        {kCreate, 1058, L"(]"},
        {kCreate, 1073, L"(]"},
    };
    for (const Case& c : cases) {
        // Wrapping the result in a wstring makes this compare the text; two plain pointers would
        // be compared by address.
        EXPECT_EQ(std::wstring(ServiceErrorName(c.call, c.code)), c.name)
            << "call " << static_cast<int>(c.call) << ", code " << c.code;
    }
}

}  // namespace
}  // namespace kelvra
