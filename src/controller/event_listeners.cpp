/*
 * Starts a table of WMI subscriptions, keeps one counted reference to each sink and takes them
 * down again. The slot at an index in the sinks belongs to the listener at the same index, so a
 * label lookup in the table also finds the sink. Start fills the slots, Stop and the destructor
 * empty them, and an action may look up its sink and restart it in between.
 */
#include "controller/event_listeners.h"

#include <new>

#include "base/trace.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {

std::wstring EventQuery(std::wstring_view eventClass) {
    return L"SELECT * FROM " + std::wstring(eventClass);
}

EventSinkCallback GatedCallback(std::shared_ptr<CallbackGate> gate, std::function<void()> action) {
    return [gate = std::move(gate), action = std::move(action)](os::IWmiObject*, EventSink*) {
        // The pass stays in scope until the action has returned, so closing the gate can wait for
        // actions already inside.
        const GatePass pass(*gate);
        if (pass)
            action();
        return 0;
    };
}

// The slots are sized here once and for all, because a vector of atomics cannot grow. The member
// listeners_ is read, not the moved-from parameter; it is declared before sinks_ and so is already
// filled.
EventListeners::EventListeners(os::Os& os, std::shared_ptr<CallbackGate> gate,
                               std::vector<EventListener> listeners)
    : os_(os),
      gate_(std::move(gate)),
      listeners_(std::move(listeners)),
      sinks_(listeners_.size()) {}

EventListeners::~EventListeners() {
    for (std::atomic<EventSink*>& kept : sinks_) {
        if (EventSink* sink = kept.exchange(nullptr))
            sink->Release();
    }
}

void EventListeners::Start() {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        const EventListener& listener = listeners_[i];
        EventSink* sink = new (std::nothrow) EventSink(os_);
        if (sink == nullptr) {
            Trace(os_.debug, L"Kelvra: Fail to new a CEventSink for %s\n", listener.eventClass);
            continue;
        }
        // This reference belongs to the slot, and Stop or the destructor gives it back. It is
        // taken before the start, and a sink whose start failed is kept as well.
        sink->AddRef();
        sink->sinkId = listener.label;
        const int started = StartWmiEventListener(EventQuery(listener.eventClass).c_str(), sink, 0,
                                                  GatedCallback(gate_, listener.action));
        // Published once its start has returned: the Btn3 action restarts the brightness
        // listener, which must not happen while the initialisation is still starting it.
        sinks_[i].store(sink);
        if (started) {
            Trace(os_.debug, L"Kelvra: ListenToWmiEvent_Start(%s) return OK\n",
                  listener.startedName);
        } else {
            Trace(os_.debug, L"Kelvra: Fail to ListenToWmiEvent_Start(%s): %s\n",
                  listener.failedName, sink->errorMessage);
        }
    }
}

void EventListeners::Stop() {
    for (std::atomic<EventSink*>& kept : sinks_) {
        // The exchange empties the slot as it takes the pointer, so a second Stop or the
        // destructor finds null and releases nothing twice.
        EventSink* sink = kept.exchange(nullptr);
        if (sink == nullptr)
            continue;
        StopWmiEventListener(sink);
        sink->Release();
    }
}

// The pointer comes without a reference of its own.
EventSink* EventListeners::SinkOf(std::wstring_view label) const {
    std::size_t index = 0;
    return Find(label, index) != nullptr ? sinks_[index].load() : nullptr;
}

bool EventListeners::Restart(std::wstring_view label, EventSink& sink) {
    std::size_t index = 0;
    const EventListener* listener = Find(label, index);
    return listener != nullptr &&
           StartWmiEventListener(EventQuery(listener->eventClass).c_str(), &sink, 0,
                                 GatedCallback(gate_, listener->action)) != 0;
}

// The index is meaningful only when the result is not null; after a failed search it equals the
// number of listeners.
const EventListener* EventListeners::Find(std::wstring_view label, std::size_t& index) const {
    for (index = 0; index < listeners_.size(); ++index) {
        if (listeners_[index].label == label)
            return &listeners_[index];
    }
    return nullptr;
}

}  // namespace kelvra
