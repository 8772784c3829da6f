#pragma once
// Lets the teardown shut the door on the listener callbacks: once closed, a callback that
// arrives does nothing, and the close waits until every callback already inside has left. WMI
// may still deliver an event on one of its threads while a subscription is being cancelled, so
// stopping the listeners alone does not make sure that no action runs once the locks are gone.
// Nor does it make sure that no callback comes at all: one whose delivery was under way when its
// subscription ended may knock after the teardown, so the callbacks hold the gate with its owner
// (GatedCallback) and find it closed.
#include <cstdint>
#include <memory>

#include "os/message_queue.h"
#include "os/sync.h"

namespace kelvra {

class CallbackGate {
  public:
    explicit CallbackGate(os::ISync& sync);

    // True when the callback may run; it must then call Leave when it is done.
    bool Enter();
    void Leave();
    // Refuses every later Enter and returns once no callback is inside. The calling thread's
    // messages keep moving meanwhile, as a callback may wait for a window of that thread.
    void CloseAndWait(os::IMessageQueue& messages);

  private:
    const std::unique_ptr<os::ICriticalSection> lock_;
    // Signalled when the last callback leaves a closed gate (manual reset).
    const std::unique_ptr<os::IEvent> drained_;
    std::uint32_t inside_ = 0;
    bool closed_ = false;
};

// Runs one callback through the gate for the scope.
class GatePass {
  public:
    explicit GatePass(CallbackGate& gate) : gate_(gate), entered_(gate.Enter()) {}
    ~GatePass() {
        if (entered_)
            gate_.Leave();
    }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    explicit operator bool() const { return entered_; }

  private:
    CallbackGate& gate_;
    const bool entered_;
};

}  // namespace kelvra
