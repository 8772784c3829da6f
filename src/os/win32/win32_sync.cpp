#include "os/win32/win32_sync.h"

#include <string>
#include <utility>

namespace kelvra::win32 {

os::WaitResult WaitForObject(HANDLE handle, std::uint32_t timeoutMs) {
    switch (::WaitForSingleObject(handle, timeoutMs)) {
        case WAIT_OBJECT_0:
            return os::WaitResult::kSignaled;
        case WAIT_TIMEOUT:
            return os::WaitResult::kTimeout;
        // A failed wait lands here, for example on the null handle of an event that could not be
        // created.
        default:
            return os::WaitResult::kFailed;
    }
}

// A failure is not reported here: handle_ is then null, which the destructor allows for.
Win32Event::Win32Event(bool manualReset, bool initiallySignaled)
    : handle_(::CreateEventW(nullptr, manualReset, initiallySignaled, nullptr)) {}

Win32Event::~Win32Event() {
    if (handle_ != nullptr)
        ::CloseHandle(handle_);
}

void Win32Event::Set() {
    ::SetEvent(handle_);
}

void Win32Event::Reset() {
    ::ResetEvent(handle_);
}

os::WaitResult Win32Event::Wait(std::uint32_t timeoutMs) {
    return WaitForObject(handle_, timeoutMs);
}

Win32CriticalSection::Win32CriticalSection() {
    ::InitializeCriticalSection(&section_);
}

Win32CriticalSection::~Win32CriticalSection() {
    ::DeleteCriticalSection(&section_);
}

// The thread that holds the section may enter it again; each Enter needs its own Leave.
void Win32CriticalSection::Enter() {
    ::EnterCriticalSection(&section_);
}

void Win32CriticalSection::Leave() {
    ::LeaveCriticalSection(&section_);
}

// Closing the handle does not give up ownership, so a thread that holds the mutex calls Release
// first.
Win32NamedMutex::~Win32NamedMutex() {
    ::CloseHandle(handle_);
}

os::MutexWait Win32NamedMutex::Wait(std::uint32_t timeoutMs) {
    switch (::WaitForSingleObject(handle_, timeoutMs)) {
        case WAIT_OBJECT_0:
            return os::MutexWait::kTaken;
        // The earlier owner ended without releasing. The caller now owns the mutex and must
        // release it, but the data it guards may be half changed.
        case WAIT_ABANDONED:
            return os::MutexWait::kAbandoned;
        case WAIT_TIMEOUT:
            return os::MutexWait::kTimeout;
        default:
            return os::MutexWait::kFailed;
    }
}

// Must run on the thread whose Wait took the mutex, once for each wait that took it.
void Win32NamedMutex::Release() {
    ::ReleaseMutex(handle_);
}

// This neither stops the thread nor waits for it; a running thread carries on with its own body.
Win32Thread::~Win32Thread() {
    ::CloseHandle(handle_);
}

os::WaitResult Win32Thread::Wait(std::uint32_t timeoutMs) {
    return WaitForObject(handle_, timeoutMs);
}

std::unique_ptr<os::IEvent> Win32Sync::CreateEvent(bool manualReset, bool initiallySignaled) {
    return std::make_unique<Win32Event>(manualReset, initiallySignaled);
}

std::unique_ptr<os::ICriticalSection> Win32Sync::CreateCriticalSection() {
    return std::make_unique<Win32CriticalSection>();
}

namespace {

using ThreadBody = std::function<std::uint32_t()>;

// The new thread owns its body and destroys it when the body has returned.
DWORD WINAPI RunThreadBody(LPVOID parameter) {
    const std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(parameter));
    return (*body)();
}

}  // namespace

os::Result<std::unique_ptr<os::IThread>> Win32Sync::StartThread(ThreadBody body) {
    auto owned = std::make_unique<ThreadBody>(std::move(body));
    DWORD id = 0;
    // The new thread may finish and destroy the body before this call returns, so afterwards the
    // body is not touched, only disowned. If creation fails, owned still frees it.
    HANDLE handle = ::CreateThread(nullptr, 0, RunThreadBody, owned.get(), 0, &id);
    if (handle == nullptr)
        return {nullptr, LastErrorOfFailedCall()};
    owned.release();  // now the thread's
    return {std::make_unique<Win32Thread>(handle, id), os::error::kSuccess};
}

std::uint32_t Win32Sync::GetCurrentThreadId() {
    return ::GetCurrentThreadId();
}

namespace {

// Waiting for a mutex needs SYNCHRONIZE, releasing it MUTEX_MODIFY_STATE; nothing more is asked.
constexpr DWORD kMutexUseAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// The security of a mutex made here: the system and the administrators may do anything with it,
// every signed-in user may wait for it and release it. With the default security only its
// creator's user could open it, and the instances of the other users' sessions would find the
// shared EC mutex closed to them.
constexpr wchar_t kSharedMutexSecurity[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)";

}  // namespace

os::Result<std::unique_ptr<os::INamedMutex>> Win32Sync::OpenNamedMutex(std::wstring_view name) {
    const std::wstring terminatedName(name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kSharedMutexSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
        return {nullptr, LastErrorOfFailedCall()};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // An existing mutex is opened with the same rights, which its creator's security grants
    // when it is made to be shared (CreateMutexW would ask for all access).
    HANDLE handle = ::CreateMutexExW(&attributes, terminatedName.c_str(), 0, kMutexUseAccess);
    const os::SystemError error = handle == nullptr ? LastErrorOfFailedCall() : os::error::kSuccess;
    ::LocalFree(descriptor);
    if (handle == nullptr)
        return {nullptr, error};
    return {std::make_unique<Win32NamedMutex>(handle)};
}

}  // namespace kelvra::win32
