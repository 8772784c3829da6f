#include "controller/event_listeners.h"

#include <new>

#include "base/trace.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {

std::wstring EventQuery(std::wstring_view eventClass) {
    return L"SELECT * FROM " + std::wstring(eventClass);
}

EventSinkCallback GatedCallback(CallbackGate& gate, std::function<void()> action) {
    return [&gate, action = std::move(action)](os::IWmiObject*, CEventSink*) {
        const GatePass pass(gate);
        if (pass)
            action();
        return 0;
    };
}

EventListeners::EventListeners(os::Os& os, CallbackGate& gate, std::vector<EventListener> listeners)
    : os_(os), gate_(gate), listeners_(std::move(listeners)), sinks_(listeners_.size()) {}

EventListeners::~EventListeners() {
    for (std::atomic<CEventSink*>& kept : sinks_) {
        if (CEventSink* sink = kept.exchange(nullptr))
            sink->Release();
    }
}

void EventListeners::Start() {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        const EventListener& listener = listeners_[i];
        CEventSink* sink = new (std::nothrow) CEventSink(os_);
        if (sink == nullptr) {
            Trace(os_.debug, L"Kelvra: Fail to new a CEventSink for %s\n", listener.eventClass);
            continue;
        }
        sink->AddRef();
        sink->m_strId = listener.label;
        const int started = ListenToWmiEvent_Start(EventQuery(listener.eventClass).c_str(), sink, 0,
                                                   GatedCallback(gate_, listener.action));
        // Published once its start has returned: the Btn3 action restarts the brightness
        // listener, which must not happen while the initialisation is still starting it.
        sinks_[i].store(sink);
        if (started) {
            Trace(os_.debug, L"Kelvra: ListenToWmiEvent_Start(%s) return OK\n",
                  listener.startedName);
        } else {
            Trace(os_.debug, L"Kelvra: Fail to ListenToWmiEvent_Start(%s): %s\n",
                  listener.failedName, sink->m_strError);
        }
    }
}

void EventListeners::Stop() {
    for (std::atomic<CEventSink*>& kept : sinks_) {
        CEventSink* sink = kept.exchange(nullptr);
        if (sink == nullptr)
            continue;
        ListenToWmiEvent_Stop(sink);
        sink->Release();
    }
}

CEventSink* EventListeners::SinkOf(std::wstring_view label) const {
    std::size_t index = 0;
    return Find(label, index) != nullptr ? sinks_[index].load() : nullptr;
}

bool EventListeners::Restart(std::wstring_view label, CEventSink& sink) {
    std::size_t index = 0;
    const EventListener* listener = Find(label, index);
    return listener != nullptr &&
           ListenToWmiEvent_Start(EventQuery(listener->eventClass).c_str(), &sink, 0,
                                  GatedCallback(gate_, listener->action)) != 0;
}

const EventListener* EventListeners::Find(std::wstring_view label, std::size_t& index) const {
    for (index = 0; index < listeners_.size(); ++index) {
        if (listeners_[index].label == label)
            return &listeners_[index];
    }
    return nullptr;
}

}  // namespace kelvra
