#pragma once
// The controller's WMI event listeners: one sink each, started in the listeners' order, each
// calling its action through the callback gate so that no action runs once the teardown has
// closed it. The trace says how each start went. Each sink is kept from its start to its stop;
// an action may stop one listener and start it again (the Btn3 action does so with the
// brightness listener), so the kept sinks are atomic.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controller/callback_gate.h"
#include "os/os.h"
#include "platform/event_sink.h"

namespace kelvra {

struct EventListener {
    std::wstring_view eventClass;
    // The sink's id.
    std::wstring_view label;
    std::function<void()> action;
    // The listener's names in the trace of a start that succeeded and of one that failed.
    std::wstring_view startedName;
    std::wstring_view failedName;
};

// The query of a subscription to the class's events.
std::wstring EventQuery(std::wstring_view eventClass);

// The action as a listener callback. Once the gate is closed, an event that still comes in does
// nothing. The callback holds the gate: WMI holds the sink, and with it the callback, until its
// last delivery has left, which may be after the gate's owner is gone.
EventSinkCallback GatedCallback(std::shared_ptr<CallbackGate> gate, std::function<void()> action);

class EventListeners {
  public:
    EventListeners(os::Os& os, std::shared_ptr<CallbackGate> gate,
                   std::vector<EventListener> listeners);
    // Without a Stop (the process is being ended) the references to the sinks are still given
    // back.
    ~EventListeners();
    EventListeners(const EventListeners&) = delete;
    EventListeners& operator=(const EventListeners&) = delete;

    void Start();
    // Ends every subscription and gives back the sinks.
    void Stop();

    // The sink of the listener with this id from its start to its stop; null outside that and
    // for an id no listener has.
    EventSink* SinkOf(std::wstring_view label) const;
    // Starts the subscription of the listener with this id again on `sink`, which its own
    // StopWmiEventListener has ended, with the listener's gated action. True when it started.
    bool Restart(std::wstring_view label, EventSink& sink);

  private:
    const EventListener* Find(std::wstring_view label, std::size_t& index) const;

    os::Os& os_;
    const std::shared_ptr<CallbackGate> gate_;
    const std::vector<EventListener> listeners_;
    // One per listener, in the listeners' order.
    std::vector<std::atomic<EventSink*>> sinks_;
};

}  // namespace kelvra
