#include "platform/wmi_event_listener.h"

#include <array>
#include <span>

#include "base/trace.h"

namespace kelvra {

namespace {

// Every subscription of the system is in this namespace.
constexpr wchar_t kWmiNamespace[] = L"root\\WMI";
// How long the start operation waits for the listener to report.
constexpr std::uint32_t kStartTimeoutMs = 5000;
// When the listen loop's wait for its stop event or a message itself fails, it watches the stop
// event alone for this long before it dispatches its messages and tries again, so that it never
// spins.
constexpr std::uint32_t kFailedWaitListenMs = 5000;
// How long the stop operation waits for a listener to end its subscription before it gives up
// and returns; about what a million rounds of a message check take.
constexpr std::uint32_t kStopTimeoutMs = 1000;
// When a message wait itself fails, the waiting operation watches the listener alone for this
// long before it tries again, so that it never spins.
constexpr std::uint32_t kFailedWaitPauseMs = 10;

// A listener reports only while it belongs to the sink's latest start: one whose start timed out
// and whose sink was started again since must not overwrite the new listener's status.
void ReportStatus(EventSink& sink, std::uint32_t generation, std::int32_t status) {
    if (sink.startGeneration.load() == generation)
        sink.listenerStatus.store(status);
    sink.listenerEvent->Set();
}

// Takes one message from the calling thread's queue, if there is one, and dispatches it.
bool DispatchOneMessage(os::IMessageQueue& messages) {
    os::Message message;
    if (!messages.PeekMessage(message))
        return false;
    messages.TranslateMessage(message);
    messages.DispatchMessage(message);
    return true;
}

// Blocks until a message is waiting, the sink's listener reports, or `timeoutMs` passes.
void WaitForMessageOrListener(EventSink& sink, std::uint32_t timeoutMs) {
    os::IEvent* const events[] = {sink.listenerEvent.get()};
    const os::MsgWaitResult result =
        sink.os().messages.MsgWaitForEvents(std::span(events), timeoutMs);
    // The callers look at the listener's state itself after every wake, so a signal taken
    // here is never lost.
    if (result.kind == os::MsgWaitResult::Kind::kFailed)
        sink.listenerEvent->Wait(timeoutMs < kFailedWaitPauseMs ? timeoutMs : kFailedWaitPauseMs);
}

// What the listener thread has obtained; released in this order, whatever the outcome.
struct ListenerResources {
    std::unique_ptr<os::ISysString> query;
    std::unique_ptr<os::IWmiServices> services;
    std::unique_ptr<os::IWmiLocator> locator;
    std::unique_ptr<os::IWmiUnsecuredApartment> apartment;
    std::unique_ptr<os::IWmiObjectStub> stub;
    std::unique_ptr<os::IWmiStubSink> stubSink;

    void ReleaseAll() {
        query.reset();
        services.reset();
        locator.reset();
        apartment.reset();
        stub.reset();
        stubSink.reset();
    }
};

// Ends a failed set-up: releases what was obtained, leaves the apartment and reports `status`.
std::uint32_t EndSetUp(EventSink& sink, std::uint32_t generation, ListenerResources& resources,
                       std::int32_t status) {
    resources.ReleaseAll();
    sink.os().runtime.CoUninitialize();
    ReportStatus(sink, generation, status);
    return static_cast<std::uint32_t>(status);
}

std::uint32_t RunListener(EventSink* sink, std::uint32_t generation) {
    os::Os& os = sink->os();
    // Each step is traced before the status that reports it, so the listener's lines come
    // before anything the starter does with the status.
    Trace(os.debug, L"Thread_ListenToWmiEvent.... Start\n");
    const os::HResult joined = os.runtime.CoInitializeEx();
    if (joined < 0) {
        Trace(os.debug, L"CoInitializeEx() ERR hr=0x%08X\n", joined);
        ReportStatus(*sink, generation, kListenerCoInitializeFailed);
        return kListenerCoInitializeFailed;
    }

    ListenerResources resources;
    auto locator = os.wmi.CreateLocator();
    if (locator.hr < 0) {
        Trace(os.debug, L"Thread_ListenToWmiEvent: CreateInstance( IWbemLocator ) ERR, hr=0x%X\n",
              locator.hr);
        return EndSetUp(*sink, generation, resources, kListenerLocatorFailed);
    }
    resources.locator = std::move(locator.value);
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 3.CoCreateInstance\n");

    // A namespace text that cannot be allocated fails the connection like a refused one.
    os::HResult connected = os::hresult::kOutOfMemory;
    if (const auto nameSpace = os.com.SysAllocString(sink->wmiNamespace)) {
        auto services = resources.locator->ConnectServer(*nameSpace);
        connected = services.hr;
        resources.services = std::move(services.value);
    }
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 4.ConnectServer\n");
    if (connected < 0)
        return EndSetUp(*sink, generation, resources, kListenerConnectFailed);

    if (os.wmi.CoSetProxyBlanket(*resources.services, os::kRpcAuthnLevelCall) < 0)
        return EndSetUp(*sink, generation, resources, kListenerProxySecurityFailed);
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 5.CoSetProxyBlanket\n");

    auto apartment = os.wmi.CreateUnsecuredApartment();
    if (apartment.hr < 0)
        return EndSetUp(*sink, generation, resources, kListenerApartmentFailed);
    resources.apartment = std::move(apartment.value);
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 6.CoCreateInstance(IID_IUnsecuredApartment)\n");

    auto stub = resources.apartment->CreateObjectStub(*sink);
    if (stub.hr < 0)
        return EndSetUp(*sink, generation, resources, kListenerStubFailed);
    resources.stub = std::move(stub.value);
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 7.CreateObjectStub\n");

    auto stubSink = resources.stub->QueryObjectSink();
    if (stubSink.hr < 0)
        return EndSetUp(*sink, generation, resources, kListenerStubSinkFailed);
    resources.stubSink = std::move(stubSink.value);
    Trace(os.debug, L"Thread_ListenToWmiEvent.... 8.QueryInterface(IID_IWbemObjectSink)\n");

    Trace(os.debug, L"Executing WMI Query: %s\n", sink->wmiQuery);
    // Texts that cannot be allocated fail the query like a refused one.
    os::HResult subscribed = os::hresult::kOutOfMemory;
    resources.query = os.com.SysAllocString(sink->wmiQuery);
    const auto language = os.com.SysAllocString(L"WQL");
    if (resources.query && language) {
        subscribed = resources.services->ExecNotificationQueryAsync(
            *language, *resources.query, os::kWbemFlagSendStatus, *resources.stubSink);
    }
    if (subscribed < 0)
        return EndSetUp(*sink, generation, resources, kListenerQueryFailed);

    Trace(os.debug, L"Thread_ListenToWmiEvent.... 9.ExecNotification\n");
    // Traced before the status too: the starter, woken by it, traces its own result at once.
    Trace(os.debug, L"Thread_ListenToWmiEvent has entered listen loop...\n");
    ReportStatus(*sink, generation, kListenerListening);

    // An idle listener sleeps until it is stopped or a message arrives, with no periodic
    // wake-up. A listener whose sink was started again meanwhile leaves at once: the new one
    // listens (a sink is always stopped before it is started again, and the stop wakes it).
    os::IEvent* const stopOrMessage[] = {sink->stopEvent.get()};
    while (sink->stopRequested.load() == 0 && sink->startGeneration.load() == generation) {
        const os::MsgWaitResult woken =
            os.messages.MsgWaitForEvents(std::span(stopOrMessage), os::kInfinite);
        if (woken.kind == os::MsgWaitResult::Kind::kEvent)
            break;
        if (woken.kind == os::MsgWaitResult::Kind::kFailed &&
            sink->stopEvent->Wait(kFailedWaitListenMs) == os::WaitResult::kSignaled)
            break;
        while (DispatchOneMessage(os.messages)) {
        }
    }

    Trace(os.debug, L"Thread_ListenToWmiEvent has exited from listen loop...\n");
    resources.services->CancelAsyncCall(*resources.stubSink);
    resources.ReleaseAll();
    os.runtime.CoUninitialize();
    ReportStatus(*sink, generation, kListenerIdle);
    return kListenerIdle;
}

}  // namespace

std::uint32_t ListenToWmiEventThread(EventSink* sink) {
    return RunListener(sink, sink->startGeneration.load());
}

int StartWmiEventListener(const wchar_t* query, EventSink* sink, os::WindowHandle window,
                          EventSinkCallback callback) {
    os::Os& os = sink->os();
    sink->wmiNamespace = kWmiNamespace;
    sink->wmiQuery = query != nullptr ? query : L"";
    sink->notifyWindow.store(window);
    sink->stopEvent->Reset();
    sink->stopRequested.store(0);
    {
        const os::CriticalSectionLock lock(*sink->callbackLock);
        sink->eventCallback = std::move(callback);
    }
    sink->listenerStatus.store(kListenerIdle);
    sink->listenerEvent->Reset();
    const std::uint32_t generation = ++sink->startGeneration;

    // The thread holds a reference of its own until it has ended.
    sink->AddRef();
    ++sink->liveListeners;
    auto thread = os.sync.StartThread([sink, generation] {
        // Also when the thread is ended with its process.
        struct End {
            EventSink& sink;
            ~End() {
                --sink.liveListeners;
                sink.listenerEvent->Set();
                sink.Release();
            }
        } end{*sink};
        return RunListener(sink, generation);
    });
    if (!thread.ok()) {
        // No listener will report; the wait below runs into its time-out.
        --sink->liveListeners;
        sink->Release();
    }

    const std::uint32_t started = os.clock.GetTickCount();
    while (sink->listenerStatus.load() == kListenerIdle) {
        const bool dispatched = DispatchOneMessage(os.messages);
        // Unsigned difference: right across the wrap of the tick count.
        const std::uint32_t elapsed = os.clock.GetTickCount() - started;
        if (elapsed > kStartTimeoutMs) {
            sink->errorMessage = L"ListenToWmiEvent_Start timeout";
            return 0;
        }
        // Sleeps until a message comes, the listener reports, or the time-out is passed.
        if (!dispatched)
            WaitForMessageOrListener(*sink, kStartTimeoutMs + 1 - elapsed);
    }
    const std::int32_t status = sink->listenerStatus.load();
    if (status < 0)
        return 1;
    sink->errorMessage = Format(L"Thread_ListenToWmiEvent exit code %ld", status);
    return 0;
}

void StopWmiEventListener(EventSink* sink) {
    sink->stopRequested.store(1);
    sink->stopEvent->Set();
    os::Os& os = sink->os();
    const std::uint32_t started = os.clock.GetTickCount();
    // Done once the status is back to 0 (ended, or a late set-up that will see the stop flag)
    // or no listener thread is left (one that failed keeps its failure status).
    while (sink->listenerStatus.load() != kListenerIdle && sink->liveListeners.load() > 0) {
        const bool dispatched = DispatchOneMessage(os.messages);
        const std::uint32_t elapsed = os.clock.GetTickCount() - started;
        if (elapsed > kStopTimeoutMs) {
            Trace(os.debug, L"ListenToWmiEvent_Stop: gave up after %u ms, status %ld\n", elapsed,
                  sink->listenerStatus.load());
            return;
        }
        if (!dispatched)
            WaitForMessageOrListener(*sink, kStopTimeoutMs + 1 - elapsed);
    }
}

}  // namespace kelvra
