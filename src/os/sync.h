#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

enum class WaitResult { kSignaled, kTimeout, kFailed };

// An event object. An auto-reset event is unsignalled again after one successful wait.
class IEvent {
  public:
    virtual ~IEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual WaitResult Wait(std::uint32_t timeoutMs) = 0;
};

// A recursive lock owned by one thread at a time.
class ICriticalSection {
  public:
    virtual ~ICriticalSection() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// A running worker thread. Destroying the object only closes the handle: the thread goes on.
class IThread {
  public:
    virtual ~IThread() = default;
    virtual std::uint32_t Id() const = 0;
    // Waits for the thread to end; kSignaled once it has ended.
    virtual WaitResult Wait(std::uint32_t timeoutMs) = 0;
};

// How a wait for a named mutex ended. An abandoned mutex (its owner ended without releasing it)
// is taken all the same.
enum class MutexWait { kTaken, kAbandoned, kTimeout, kFailed };

// A mutex that other processes open by the same name; a thread that has taken it must release
// it as often as it took it.
class INamedMutex {
  public:
    virtual ~INamedMutex() = default;
    virtual MutexWait Wait(std::uint32_t timeoutMs) = 0;
    virtual void Release() = 0;
};

class ISync {
  public:
    virtual ~ISync() = default;
    virtual std::unique_ptr<IEvent> CreateEvent(bool manualReset, bool initiallySignaled) = 0;
    virtual std::unique_ptr<ICriticalSection> CreateCriticalSection() = 0;
    // Starts a worker thread of this process running `body`; its result is the thread's exit code.
    virtual Result<std::unique_ptr<IThread>> StartThread(std::function<std::uint32_t()> body) = 0;
    virtual std::uint32_t GetCurrentThreadId() = 0;
    // Opens the named mutex, creating it (not owned) when nobody holds a handle to it yet. One
    // it creates may be waited for and released by the processes of every user's session.
    virtual Result<std::unique_ptr<INamedMutex>> OpenNamedMutex(std::wstring_view name) = 0;
};

// Holds a critical section for one scope.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(ICriticalSection& section) : section_(section) {
        section_.Enter();
    }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    ICriticalSection& section_;
};

}  // namespace kelvra::os
