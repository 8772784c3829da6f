/*
 * Declares wrappers that each own one Windows object, and Win32Sync, which makes them and returns
 * them as os interfaces in unique_ptr. Copying is deleted because a second copy would release the
 * same object again. Waits take milliseconds and report their outcome as an os enumeration.
 */
#pragma once
// Events, critical sections and worker threads as Windows kernel objects.
#include "os/sync.h"
#include "os/win32/win32_api.h"

namespace kelvra::win32 {

class Win32Event final : public os::IEvent {
  public:
    // With manualReset the event stays signalled until Reset; without it, a successful wait clears
    // the signal again.
    Win32Event(bool manualReset, bool initiallySignaled);
    ~Win32Event() override;
    Win32Event(const Win32Event&) = delete;
    Win32Event& operator=(const Win32Event&) = delete;

    void Set() override;
    void Reset() override;
    os::WaitResult Wait(std::uint32_t timeoutMs) override;

    // The kernel object, for waits on several objects at once; null if it could not be created.
    HANDLE NativeHandle() const { return handle_; }

  private:
    HANDLE handle_;
};

class Win32CriticalSection final : public os::ICriticalSection {
  public:
    Win32CriticalSection();
    ~Win32CriticalSection() override;
    Win32CriticalSection(const Win32CriticalSection&) = delete;
    Win32CriticalSection& operator=(const Win32CriticalSection&) = delete;

    void Enter() override;
    void Leave() override;

  private:
    // Windows does not allow an initialised section to be moved or copied, so it stays where the
    // wrapper was built.
    CRITICAL_SECTION section_;
};

class Win32Thread final : public os::IThread {
  public:
    // Takes over the handle, which must not be null: the destructor closes it without a test.
    Win32Thread(HANDLE handle, DWORD id) : handle_(handle), id_(id) {}
    ~Win32Thread() override;
    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;

    std::uint32_t Id() const override { return id_; }
    // The handle becomes signalled when the thread ends and stays so, so later waits return at
    // once.
    os::WaitResult Wait(std::uint32_t timeoutMs) override;

  private:
    HANDLE handle_;
    DWORD id_;
};

class Win32NamedMutex final : public os::INamedMutex {
  public:
    // Takes over the handle; OpenNamedMutex has ruled out null before it gets here.
    explicit Win32NamedMutex(HANDLE handle) : handle_(handle) {}
    ~Win32NamedMutex() override;
    Win32NamedMutex(const Win32NamedMutex&) = delete;
    Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;

    os::MutexWait Wait(std::uint32_t timeoutMs) override;
    void Release() override;

  private:
    HANDLE handle_;
};

class Win32Sync final : public os::ISync {
  public:
    std::unique_ptr<os::IEvent> CreateEvent(bool manualReset, bool initiallySignaled) override;
    std::unique_ptr<os::ICriticalSection> CreateCriticalSection() override;
    // The body's return value becomes the thread's exit code. No exception may leave the body, as
    // nothing on the new thread catches it.
    os::Result<std::unique_ptr<os::IThread>> StartThread(
        std::function<std::uint32_t()> body) override;
    std::uint32_t GetCurrentThreadId() override;
    os::Result<std::unique_ptr<os::INamedMutex>> OpenNamedMutex(std::wstring_view name) override;
};

// WaitForSingleObject's outcome in the terms of the os interfaces.
os::WaitResult WaitForObject(HANDLE handle, std::uint32_t timeoutMs);

}  // namespace kelvra::win32
