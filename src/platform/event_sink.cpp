/*
 * Passes WMI events on, one by one, to a callback or else to a window, and counts the references
 * that keep the sink alive. Indicate reads the callback and the window afresh for each event, so a
 * replacement takes effect even within a batch.
 */
#include "platform/event_sink.h"

namespace kelvra {

EventSink::EventSink(os::Os& os)
    : stopEvent(os.sync.CreateEvent(false, false)),
      callbackLock(os.sync.CreateCriticalSection()),
      listenerEvent(os.sync.CreateEvent(false, false)),
      os_(os) {}

EventSink::~EventSink() = default;

os::HResult EventSink::QueryInterface(const os::Guid& iid, void** out) {
    if (iid == os::kIidIUnknown || iid == os::kIidIWbemObjectSink) {
        *out = static_cast<os::IWmiEventSink*>(this);
        AddRef();
        return os::hresult::kOk;
    }
    *out = nullptr;
    return os::hresult::kNoInterface;
}

std::uint32_t EventSink::AddRef() {
    return static_cast<std::uint32_t>(++refCount);
}

std::uint32_t EventSink::Release() {
    const std::int32_t count = --refCount;
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

os::HResult EventSink::Indicate(std::span<os::IWmiObject* const> objects) {
    for (os::IWmiObject* object : objects) {
        EventSinkCallback callback;
        {
            const os::CriticalSectionLock lock(*callbackLock);
            // Copied under the lock but called outside it, so that a slow callback does not hold
            // up a restart, and one that itself replaces eventCallback does not destroy the
            // function it is running in.
            callback = eventCallback;
        }
        if (callback) {
            callback(object, this);
        } else if (const os::WindowHandle window = notifyWindow.load(); window != 0) {
            os_.windows.PostMessage(window, os::Message{window, kWmEventSinkIndicate,
                                                        reinterpret_cast<std::uintptr_t>(object),
                                                        reinterpret_cast<std::intptr_t>(this)});
        }
    }
    return os::hresult::kWbemNoError;
}

// Status reports are accepted and ignored; the listener's state is kept in listenerStatus instead.
os::HResult EventSink::SetStatus(std::int32_t, os::HResult, std::wstring_view, os::IWmiObject*) {
    return os::hresult::kWbemNoError;
}

}  // namespace kelvra
