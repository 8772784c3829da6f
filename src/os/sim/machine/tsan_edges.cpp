#include "os/sim/machine/tsan_edges.h"

#if defined(KELVRA_TSAN)

#include <sanitizer/tsan_interface.h>

// ThreadSanitizer's annotations (exported by its run-time library). Reads and writes share one
// counter there; both are named for what they mean.
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}

namespace kelvra::sim::tsan {
namespace {

// How many kernel functions the calling thread is inside; ignoring is on while it is above 0.
// This file is kept out of the function hooks (CMakeLists.txt), or the hooks would call
// themselves.
thread_local unsigned tKernelDepth = 0;
// How often the thread's accesses are out of sight (HideAccesses), whatever the depth.
thread_local unsigned tAccessesHidden = 0;

void IgnoreBegin() {
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}

void IgnoreEnd() {
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
}

}  // namespace

// ThreadSanitizer drops explicit edges while synchronisation is ignored, so a kernel function
// lifts that for the edge alone.
void Release(const void* object) {
    if (tKernelDepth > 0)
        AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_release(const_cast<void*>(object));
    if (tKernelDepth > 0)
        AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}

void Acquire(const void* object) {
    if (tKernelDepth > 0)
        AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_acquire(const_cast<void*>(object));
    if (tKernelDepth > 0)
        AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}

void HideAccesses() {
    if (tAccessesHidden++ > 0)
        return;
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}

void ShowAccesses() {
    if (tAccessesHidden == 0 || --tAccessesHidden > 0)
        return;
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}

IgnoreState CurrentIgnoreState() {
    return {tKernelDepth, tAccessesHidden};
}

void SetIgnoreState(IgnoreState state) {
    tKernelDepth = state.kernelDepth;
    tAccessesHidden = state.accessesHidden;
}

void EndIgnores(IgnoreState state) {
    if (state.kernelDepth > 0)
        IgnoreEnd();
    if (state.accessesHidden > 0) {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
}

UserCode::UserCode() : kernelDepth_(tKernelDepth) {
    if (kernelDepth_ > 0)
        IgnoreEnd();
    tKernelDepth = 0;
}

UserCode::~UserCode() {
    tKernelDepth = kernelDepth_;
    if (kernelDepth_ > 0)
        IgnoreBegin();
}

}  // namespace kelvra::sim::tsan

// The hooks -finstrument-functions puts at the entry and the exit of every kernel function (the
// exit hook runs on unwinding too).
extern "C" void __cyg_profile_func_enter(void*, void*) {
    if (kelvra::sim::tsan::tKernelDepth++ == 0)
        kelvra::sim::tsan::IgnoreBegin();
}

extern "C" void __cyg_profile_func_exit(void*, void*) {
    if (--kelvra::sim::tsan::tKernelDepth == 0)
        kelvra::sim::tsan::IgnoreEnd();
}

#endif
