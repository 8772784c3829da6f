#include "controller/event_listeners.h"

#include <new>

#include "base/trace.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {

std::wstring EventQuery(std::wstring_view eventClass) {
    return L"SELECT * FROM " + std::wstring(eventClass);
}

EventSinkCallback GatedCallback(std::shared_ptr<CallbackGate> gate, std::function<void()> action) {
    return [gate = std::move(gate), action = std::move(action)](os::IWmiObject*, CEventSink*) {
        const GatePass pass(*gate);
        if (pass)
            action();
        return 0;
    };
}

EventListeners::EventListeners(os::Os& os, std::shared_ptr<CallbackGate> gate,
                               std::vector<EventListener> listeners)
    : os_(os), gate_(std::move(gate)), listeners_(std::move(listeners)) {}

EventListeners::~EventListeners() {
    for (const EventListener& listener : listeners_) {
        if (CEventSink* sink = listener.record->exchange(nullptr))
            sink->Release();
    }
}

void EventListeners::Start() {
    for (const EventListener& listener : listeners_) {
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
        listener.record->store(sink);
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
    for (const EventListener& listener : listeners_) {
        CEventSink* sink = listener.record->exchange(nullptr);
        if (sink == nullptr)
            continue;
        ListenToWmiEvent_Stop(sink);
        sink->Release();
    }
}

}  // namespace kelvra
