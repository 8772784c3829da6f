/*
 * Opens devices, sends them control requests and closes them, returning the Win32 error beside
 * each result. CreateFile notes in a mutex-guarded set which handles were opened with
 * FILE_FLAG_OVERLAPPED; DeviceIoControl looks the handle up there to choose between a plain call
 * and one with its own completion record, so both kinds look synchronous to the caller.
 * CloseHandle takes the handle out of the set again. A handle opened elsewhere is not in the set
 * and gets the plain call.
 */
#include "os/win32/win32_device_io.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

HANDLE Native(os::Handle device) {
    return reinterpret_cast<HANDLE>(device);
}

// One request on an overlapped device, waited for to its end with its own completion event.
os::Result<std::uint32_t> OverlappedRequest(HANDLE device, DWORD controlCode, void* input,
                                            DWORD inputBytes, void* output, DWORD outputBytes) {
    OVERLAPPED request{};
    // Manual-reset and unsignaled at first. The event belongs to this request alone, so another
    // request finishing on the same device cannot end the wait below.
    request.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (request.hEvent == nullptr)
        return {0, LastErrorOfFailedCall()};
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(device, controlCode, input, inputBytes, output, outputBytes,
                                &returned, &request);
    // ERROR_IO_PENDING means the driver still uses the buffers and the record on this stack; the
    // TRUE argument blocks until it is done and the byte count is known.
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(device, &request, &returned, TRUE);
    }
    // Read before the event is closed, because CloseHandle may change the thread's last error.
    const os::SystemError error = ok ? os::error::kSuccess : LastErrorOfFailedCall();
    ::CloseHandle(request.hEvent);
    return {returned, error};
}

}  // namespace

os::Result<os::Handle> Win32DeviceIo::CreateFile(std::wstring_view path, std::uint32_t access,
                                                 std::uint32_t share, std::uint32_t disposition,
                                                 std::uint32_t flags) {
    const std::wstring terminatedPath(path);
    HANDLE device =
        ::CreateFileW(terminatedPath.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return {os::kInvalidHandle, LastErrorOfFailedCall()};
    const auto handle = reinterpret_cast<os::Handle>(device);
    if (flags & FILE_FLAG_OVERLAPPED) {
        std::lock_guard lock(overlappedGuard_);
        overlappedDevices_.insert(handle);
    }
    return {handle, os::error::kSuccess};
}

os::Result<std::uint32_t> Win32DeviceIo::DeviceIoControl(os::Handle device,
                                                         std::uint32_t controlCode,
                                                         std::span<const std::uint8_t> input,
                                                         std::span<std::uint8_t> output) {
    // The call takes a writable input pointer but only reads it (input and output may be the
    // same memory).
    void* inputData = input.empty() ? nullptr : const_cast<std::uint8_t*>(input.data());
    void* outputData = output.empty() ? nullptr : output.data();
    const auto inputBytes = static_cast<DWORD>(input.size());
    const auto outputBytes = static_cast<DWORD>(output.size());
    if (IsOverlapped(device)) {
        return OverlappedRequest(Native(device), controlCode, inputData, inputBytes, outputData,
                                 outputBytes);
    }
    DWORD returned = 0;
    if (!::DeviceIoControl(Native(device), controlCode, inputData, inputBytes, outputData,
                           outputBytes, &returned, nullptr)) {
        // The byte count goes back with the error too: a call that ends in ERROR_MORE_DATA may
        // still have filled part of the output.
        return {returned, LastErrorOfFailedCall()};
    }
    return {returned, os::error::kSuccess};
}

void Win32DeviceIo::CloseHandle(os::Handle device) {
    {
        // Erased before the handle is closed. Windows may reuse the value at once, and erasing
        // afterwards could drop the entry a concurrent CreateFile had just added.
        std::lock_guard lock(overlappedGuard_);
        overlappedDevices_.erase(device);
    }
    ::CloseHandle(Native(device));
}

bool Win32DeviceIo::IsOverlapped(os::Handle device) {
    std::lock_guard lock(overlappedGuard_);
    return overlappedDevices_.contains(device);
}

}  // namespace kelvra::win32
