#pragma once
// The sink of one WMI event subscription. WMI calls `Indicate` for every batch of events on a
// thread of its own choosing; the sink calls its callback for each event, or else posts
// kWmEventSinkIndicate to its window, or else drops the event. The subscription itself is run
// by a listener thread (wmi_event_listener.h), whose state the sink carries.
//
// A sink lives on the heap and is reference-counted: its owner creates it and calls AddRef once;
// the listener thread and WMI (through the stub of the unsecured apartment) hold references of
// their own while they use it. The last Release destroys it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/os.h"

namespace kelvra {

class EventSink;

// Posted for an event when the sink has no callback: wParam is the event object, only a token
// for the receiver (it holds no reference); lParam is the sink.
inline constexpr std::uint32_t kWmEventSinkIndicate = os::kWmApp + 0x15;

// Called for each event on WMI's delivery thread; the result is ignored.
using EventSinkCallback = std::function<int(os::IWmiObject* event, EventSink* sink)>;

// Listener status values (`listenerStatus`), also the listener thread's exit code.
inline constexpr std::int32_t kListenerIdle = 0;  // not started yet, or ended after a stop
inline constexpr std::int32_t kListenerListening = -1;
inline constexpr std::int32_t kListenerCoInitializeFailed = 1;
inline constexpr std::int32_t kListenerLocatorFailed = 3;
inline constexpr std::int32_t kListenerConnectFailed = 4;
inline constexpr std::int32_t kListenerProxySecurityFailed = 5;
inline constexpr std::int32_t kListenerApartmentFailed = 6;
inline constexpr std::int32_t kListenerStubFailed = 7;
inline constexpr std::int32_t kListenerStubSinkFailed = 8;
inline constexpr std::int32_t kListenerQueryFailed = 9;

class EventSink final : public os::IWmiEventSink {
  public:
    // `os` must outlive the sink.
    explicit EventSink(os::Os& os);
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // IWmiEventSink: IUnknown and IWbemObjectSink answer with the sink itself.
    os::HResult QueryInterface(const os::Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    os::HResult Indicate(std::span<os::IWmiObject* const> objects) override;
    os::HResult SetStatus(std::int32_t flags, os::HResult result, std::wstring_view param,
                          os::IWmiObject* object) override;

    os::Os& os() const { return os_; }

    // COM reference count; 0 after construction.
    std::atomic<std::int32_t> refCount{0};
    // Written by the listener thread, read by the start and stop operations.
    std::atomic<std::int32_t> listenerStatus{kListenerIdle};
    std::wstring wmiNamespace;
    std::wstring wmiQuery;
    // Wakes the listener thread for a stop (auto-reset).
    std::unique_ptr<os::IEvent> stopEvent;
    std::atomic<std::int32_t> stopRequested{0};
    std::atomic<os::WindowHandle> notifyWindow{0};
    // A restart replaces the callback while WMI may be calling it on another thread (a
    // subscription's events keep coming in while an action restarts its listener): once WMI
    // holds the sink, it is replaced and copied for a call under callbackLock only.
    EventSinkCallback eventCallback;
    std::unique_ptr<os::ICriticalSection> callbackLock;
    // Why the last start failed.
    std::wstring errorMessage;
    // The owner's label; not used for dispatch.
    std::wstring sinkId = L"NO_ID";

    // Signalled by a listener thread whenever it changes the status and when it ends, so that
    // the start and stop operations can wait for it without polling (auto-reset).
    std::unique_ptr<os::IEvent> listenerEvent;
    // Listener threads of this sink that have not ended yet.
    std::atomic<std::int32_t> liveListeners{0};
    // Counts the starts; a listener thread belongs to the start that made it, and one left over
    // from an earlier start neither reports a status nor listens.
    std::atomic<std::uint32_t> startGeneration{0};

  private:
    ~EventSink();

    os::Os& os_;
};

}  // namespace kelvra
