#pragma once
// The machine's named mutexes: "Global\" names live in the namespace of session 0, all others in
// the caller's session. A mutex lives while a handle to it is open; it is owned by one simulation
// thread at a time, recursively, and a thread that ends while owning it leaves it abandoned, so
// that the next waiter takes it and learns so.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "os/process.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/sync.h"

namespace kelvra::sim {

class VirtualMutexNamespace {
  public:
    explicit VirtualMutexNamespace(VirtualScheduler& scheduler) : scheduler_(scheduler) {}

    // Opens the mutex of that name, creating it when no handle to it is open; the last error is
    // kAlreadyExists when it existed already.
    os::MutexResult OpenOrCreate(std::uint32_t sessionId, std::wstring_view name);
    void Close(os::Handle handle);

    // Waits, on the calling simulation thread, until the mutex behind `handle` can be owned.
    os::MutexWait Wait(os::Handle handle, std::uint32_t timeoutMs);
    // Gives one ownership back; a thread that does not own the mutex changes nothing.
    void Release(os::Handle handle);

  private:
    using Key = std::pair<std::uint32_t, std::wstring>;
    struct MutexObject {
        unsigned handles = 0;
        std::uint32_t owner = 0;  // thread id, 0 when free
        unsigned depth = 0;
    };

    MutexObject* Find(os::Handle handle);

    VirtualScheduler& scheduler_;
    std::map<Key, MutexObject> mutexes_;
    std::map<os::Handle, Key> handles_;
    os::Handle nextHandle_ = 0x100;
    // Waiters wait here for a release or a close (and for the end of an owner).
    WaitChannel changed_;
};

// A named mutex as one process's synchronisation services hand it out.
class SimNamedMutex final : public os::INamedMutex {
  public:
    SimNamedMutex(VirtualMutexNamespace& names, os::Handle handle)
        : names_(names), handle_(handle) {}
    ~SimNamedMutex() override { names_.Close(handle_); }
    SimNamedMutex(const SimNamedMutex&) = delete;
    SimNamedMutex& operator=(const SimNamedMutex&) = delete;

    os::MutexWait Wait(std::uint32_t timeoutMs) override { return names_.Wait(handle_, timeoutMs); }
    void Release() override { names_.Release(handle_); }

  private:
    VirtualMutexNamespace& names_;
    const os::Handle handle_;
};

}  // namespace kelvra::sim
