#pragma once
// Results of operating-system calls: every step that can fail reports its own system error code,
// so the real and the simulated backends report alike and the simulation can fail any one step.
#include <cstdint>

namespace kelvra::os {

using SystemError = std::uint32_t;

// System error codes the system interprets or prints (Win32 numbering).
namespace error {
inline constexpr SystemError kSuccess = 0;
inline constexpr SystemError kFileNotFound = 2;
inline constexpr SystemError kPathNotFound = 3;
inline constexpr SystemError kAccessDenied = 5;
inline constexpr SystemError kInvalidHandle = 6;
inline constexpr SystemError kNotEnoughMemory = 8;
inline constexpr SystemError kGenFailure = 31;
inline constexpr SystemError kInvalidParameter = 87;
inline constexpr SystemError kCallNotImplemented = 120;
inline constexpr SystemError kInvalidName = 123;
inline constexpr SystemError kAlreadyExists = 183;
inline constexpr SystemError kServiceRequestTimeout = 1053;
inline constexpr SystemError kServiceAlreadyRunning = 1056;
inline constexpr SystemError kServiceDisabled = 1058;
inline constexpr SystemError kServiceDoesNotExist = 1060;
inline constexpr SystemError kServiceNotActive = 1062;
inline constexpr SystemError kServiceExists = 1073;
inline constexpr SystemError kResourceNameNotFound = 1814;
inline constexpr SystemError kInvalidWindowHandle = 1400;
inline constexpr SystemError kControlIdNotFound = 1421;
inline constexpr SystemError kInvalidThreadId = 1444;
}  // namespace error

// A value together with the code of the step that produced it. A failed step always carries a
// non-zero code; `value` then holds what the platform leaves in its out-parameter.
template <typename T>
struct Result {
    T value{};
    SystemError error = error::kSuccess;

    bool ok() const { return error == error::kSuccess; }
};

// Kernel-object handles (devices, mutexes) as the platform hands them out.
using Handle = std::uintptr_t;
inline constexpr Handle kInvalidHandle = ~Handle{0};

}  // namespace kelvra::os
