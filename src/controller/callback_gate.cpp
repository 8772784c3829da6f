#include "controller/callback_gate.h"

namespace kelvra {

CallbackGate::CallbackGate(os::ISync& sync)
    : lock_(sync.CreateCriticalSection()), drained_(sync.CreateEvent(true, false)) {}

bool CallbackGate::Enter() {
    os::CriticalSectionLock hold(*lock_);
    if (closed_)
        return false;
    ++inside_;
    return true;
}

void CallbackGate::Leave() {
    bool drained = false;
    {
        os::CriticalSectionLock hold(*lock_);
        drained = --inside_ == 0 && closed_;
    }
    // The signal is the last thing the callback does with the gate: the closer may go on and
    // destroy the gate as soon as it sees it, so the lock must be released before.
    if (drained)
        drained_->Set();
}

void CallbackGate::CloseAndWait(os::IMessageQueue& messages) {
    bool mustWait = false;
    {
        os::CriticalSectionLock hold(*lock_);
        closed_ = true;
        mustWait = inside_ > 0;
    }
    if (!mustWait)
        return;
    os::IEvent* const drained[] = {drained_.get()};
    for (;;) {
        const os::MsgWaitResult::Kind woken =
            messages.MsgWaitForEvents(drained, os::kInfinite).kind;
        if (woken == os::MsgWaitResult::Kind::kEvent)
            return;
        if (woken != os::MsgWaitResult::Kind::kMessage) {
            // Without the message wait, wait for the callbacks alone.
            drained_->Wait(os::kInfinite);
            return;
        }
        os::Message message;
        while (messages.PeekMessage(message)) {
            messages.TranslateMessage(message);
            messages.DispatchMessage(message);
        }
    }
}

}  // namespace kelvra
