#pragma once
// ThreadSanitizer and the virtual panel.
//
// The scheduler runs one simulation thread at a time, each a fiber of one host thread. Each
// fiber is a thread of its own to ThreadSanitizer, and each switch is announced to it without an
// order between the two fibers (fiber_context.h); but the threads share the simulated kernel's
// state, and were its accesses and its own locks seen, every access of one thread would be
// ordered before every later access of another, or reported as a race of the program's where
// only the kernel touched the state. Under ThreadSanitizer the virtual machine therefore splits
// its threads' work in two, as Windows does:
//
// - Kernel code: every function defined under src/os/sim runs with ThreadSanitizer's memory
//   accesses and synchronisation ignored (gcc's -finstrument-functions, with every other place
//   left out by path, hooks the entry and exit of exactly these functions, in whatever file
//   they are compiled; the hooks in tsan_edges.cpp enter and leave the ignored mode). The
//   scheduler's lists, the event flags, the message queues, the window tables and the virtual
//   devices are touched by many threads that only the switches order; on Windows that state lies
//   inside the kernel, out of the program's sight. A whole function, rather than a region around
//   each platform call, is ignored, so that the sim's own containers, its allocations and its
//   mutex are hidden wherever they are used (an allocation in one thread freed in another counts
//   as an access, and so does a lock); and the hooks follow every path, exceptions included.
// - User code: the product, the tests and the runner are instrumented as usual. Where the kernel
//   calls them (a thread's body, a window procedure, a COM sink), a UserCode scope lifts the
//   ignoring for the call; sim code that they call in turn is kernel code again.
//
// Two kinds of thread have their reads and writes out of sight (HideAccesses): the thread of the
// test or the runner that drives the machine, from the machine's construction to the end of its
// destruction, which looks at the panel from outside as a debugger does (what it reads and sets
// is no race of the program's); and a thread of an ended process, whose stack unwinds where
// Windows would just stop it. Their edges still count: what the driver prepared before it
// started a process happens before the process's first step, and the references an unwinding
// thread drops still order the object's deletion. The driver acquires nothing while the
// program runs, so it passes no order from one of the program's threads to another; only when
// it leaves the machine, every thread having ended, does it acquire their ends (as a wait for
// the processes would), so that it may destroy what they used.
//
// The kernel then creates the happens-before edges that Windows creates, and no others: Release
// where the Windows call publishes what its thread did (LeaveCriticalSection, SetEvent, a
// message post or send, a reply, a thread's start and end, ReleaseMutex, a COM sink's
// registration and each event raised for it), Acquire where the matching call returns
// (EnterCriticalSection, a satisfied wait, the message's retrieval, the sender's return, the
// thread's first instruction, a satisfied wait on its handle, a mutex taken, the sink's call).
// The product's interlocked counters are std::atomic, which ThreadSanitizer understands by
// itself.
//
// Elsewhere every function here is an empty inline function and the build adds nothing, so the
// other builds run exactly as before.

// The build defines KELVRA_TSAN also for the files it compiles without ThreadSanitizer's
// instrumentation (CMakeLists.txt).
#if !defined(KELVRA_TSAN)
#if defined(__SANITIZE_THREAD__)
#define KELVRA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVRA_TSAN 1
#endif
#endif
#endif

namespace kelvra::sim::tsan {

#if defined(KELVRA_TSAN)

// The edge's start: what the calling thread has done happens before whatever follows an
// Acquire of the same object.
void Release(const void* object);
void Acquire(const void* object);

// Takes the calling thread's reads and writes out of sight until the matching ShowAccesses (the
// calls nest); its edges still count.
void HideAccesses();
void ShowAccesses();

// What a thread of execution ignores: how deep it is in the kernel and how often its accesses
// are hidden. A host thread that runs several fibers keeps this per fiber (fiber_context.h).
struct IgnoreState {
    unsigned kernelDepth = 0;
    unsigned accessesHidden = 0;
};
IgnoreState CurrentIgnoreState();
void SetIgnoreState(IgnoreState state);
// Ends what `state` ignores on the calling fiber, which ends for good: ThreadSanitizer wants no
// ignoring left at a fiber's end.
void EndIgnores(IgnoreState state);

// Runs the rest of the scope as user code: the kernel calls into the product.
class UserCode {
  public:
    UserCode();
    ~UserCode();
    UserCode(const UserCode&) = delete;
    UserCode& operator=(const UserCode&) = delete;

  private:
    unsigned kernelDepth_;
};

#else

inline void Release(const void*) {}
inline void Acquire(const void*) {}
inline void HideAccesses() {}
inline void ShowAccesses() {}

struct IgnoreState {};
inline IgnoreState CurrentIgnoreState() {
    return {};
}
inline void SetIgnoreState(IgnoreState) {}
inline void EndIgnores(IgnoreState) {}

class UserCode {
  public:
    UserCode() {}
    ~UserCode() {}
    UserCode(const UserCode&) = delete;
    UserCode& operator=(const UserCode&) = delete;
};

#endif

}  // namespace kelvra::sim::tsan
