#pragma once
// Code of a test or of the runner that runs on a simulated thread only to note what it sees (a
// recording sink, a window that lists its messages, a slot for an instance's state): it looks
// on from outside as the thread that drives the machine does, so under ThreadSanitizer its reads
// and writes are out of sight for the scope (tsan_edges.h). Notes of several threads are no race
// of the program's; the program's own code must not run inside the scope.
#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

class OutsideView {
  public:
    OutsideView() { tsan::HideAccesses(); }
    ~OutsideView() { tsan::ShowAccesses(); }
    OutsideView(const OutsideView&) = delete;
    OutsideView& operator=(const OutsideView&) = delete;
};

}  // namespace kelvra::sim
