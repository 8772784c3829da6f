/*
 * Keeps named mutexes in two maps: a handle leads to a session-and-name key, and the key to the
 * shared state with handle count, owner and depth. Opening, closing and releasing change that
 * state and return without blocking, while a wait blocks in the scheduler until its condition
 * holds. A close or a last release announces itself on one channel common to all the mutexes, so
 * woken waiters test their own mutex again.
 */
#include "os/sim/machine/virtual_mutex_namespace.h"

#include <functional>

#include "os/sim/boundary/sim_sync.h"
#include "os/sim/machine/tsan_edges.h"
#include "os/sim/machine/virtual_file_system.h"

namespace kelvra::sim {

os::MutexResult VirtualMutexNamespace::OpenOrCreate(std::uint32_t sessionId,
                                                    std::wstring_view name) {
    std::wstring key = VirtualFileSystem::Normalize(name);
    std::uint32_t space = sessionId;
    // From session 2, GLOBAL\PORT becomes {0, PORT}, while LOCAL\PORT and plain PORT both become
    // {2, PORT}.
    if (key.starts_with(L"GLOBAL\\")) {
        space = 0;
        key.erase(0, 7);
    } else if (key.starts_with(L"LOCAL\\")) {
        key.erase(0, 6);
    }
    auto [it, created] = mutexes_.try_emplace({space, key});
    ++it->second.handles;
    const os::Handle handle = nextHandle_;
    nextHandle_ += 4;
    handles_[handle] = it->first;
    return {handle, created ? os::error::kSuccess : os::error::kAlreadyExists};
}

void VirtualMutexNamespace::Close(os::Handle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return;
    auto object = mutexes_.find(it->second);
    // The last close drops the mutex even while a thread owns it; the next open of that name
    // starts a free one.
    if (object != mutexes_.end() && --object->second.handles == 0)
        mutexes_.erase(object);
    handles_.erase(it);
    scheduler_.Notify(changed_, VirtualScheduler::Wakes::kAll);
}

VirtualMutexNamespace::MutexObject* VirtualMutexNamespace::Find(os::Handle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return nullptr;
    auto object = mutexes_.find(it->second);
    return object == mutexes_.end() ? nullptr : &object->second;
}

os::MutexWait VirtualMutexNamespace::Wait(os::Handle handle, std::uint32_t timeoutMs) {
    const std::uint32_t self = scheduler_.CurrentThreadId();
    // Computed once, so waiting again after losing the mutex to another thread does not extend the
    // timeout.
    const auto deadline = DeadlineAfter(scheduler_, timeoutMs);
    // Runs while no other thread runs; the owner's record may be gone once it has ended.
    const std::function<bool()> canOwn = [this, handle, self] {
        const MutexObject* object = Find(handle);
        return object == nullptr || object->owner == 0 || object->owner == self ||
               scheduler_.IsFinished(object->owner);
    };
    // Waiters woken at the same moment all saw the mutex free; the first to run takes it, and
    // the others wait again rather than take it from a living owner.
    MutexObject* object = nullptr;
    WaitChannel* const channels[] = {&changed_, &scheduler_.threadEnds()};
    for (;;) {
        if (!scheduler_.BlockOn(channels, canOwn, deadline))
            return os::MutexWait::kTimeout;
        // Looked up afresh, because the handle may have been closed while this thread was blocked.
        object = Find(handle);
        if (object == nullptr)
            return os::MutexWait::kFailed;
        if (object->owner == 0 || object->owner == self || scheduler_.IsFinished(object->owner))
            break;
    }
    if (object->owner == self) {
        ++object->depth;
        return os::MutexWait::kTaken;
    }
    // A nonzero owner here can only be a finished thread, since the caller's own case has returned
    // above.
    const bool abandoned = object->owner != 0;
    object->owner = self;
    object->depth = 1;
    tsan::Acquire(object);
    return abandoned ? os::MutexWait::kAbandoned : os::MutexWait::kTaken;
}

void VirtualMutexNamespace::Release(os::Handle handle) {
    MutexObject* object = Find(handle);
    if (object == nullptr || object->owner != scheduler_.CurrentThreadId() || object->depth == 0)
        return;
    // Two nested waits need two releases; only the second frees the mutex and wakes waiters.
    if (--object->depth == 0) {
        tsan::Release(object);
        object->owner = 0;
        scheduler_.Notify(changed_, VirtualScheduler::Wakes::kAll);
    }
}

}  // namespace kelvra::sim
