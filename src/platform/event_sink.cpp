#include "platform/event_sink.h"

namespace kelvra {

CEventSink::CEventSink(os::Os& os)
    : m_evStop(os.sync.CreateEvent(false, false)),
      m_csCallback(os.sync.CreateCriticalSection()),
      m_evListener(os.sync.CreateEvent(false, false)),
      os_(os) {}

CEventSink::~CEventSink() = default;

os::HResult CEventSink::QueryInterface(const os::Guid& iid, void** out) {
    if (iid == os::kIidIUnknown || iid == os::kIidIWbemObjectSink) {
        *out = static_cast<os::IWmiEventSink*>(this);
        AddRef();
        return os::hresult::kOk;
    }
    *out = nullptr;
    return os::hresult::kNoInterface;
}

std::uint32_t CEventSink::AddRef() {
    return static_cast<std::uint32_t>(++m_lRef);
}

std::uint32_t CEventSink::Release() {
    const std::int32_t count = --m_lRef;
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

os::HResult CEventSink::Indicate(std::span<os::IWmiObject* const> objects) {
    for (os::IWmiObject* object : objects) {
        EventSinkCallback callback;
        {
            const os::CriticalSectionLock lock(*m_csCallback);
            callback = m_pfnCallback;
        }
        if (callback) {
            callback(object, this);
        } else if (const os::WindowHandle window = m_hNotifyWnd.load(); window != 0) {
            os_.windows.PostMessage(window, os::Message{window, WM_EVENTSINK_INDICATE,
                                                        reinterpret_cast<std::uintptr_t>(object),
                                                        reinterpret_cast<std::intptr_t>(this)});
        }
    }
    return os::hresult::kWbemNoError;
}

os::HResult CEventSink::SetStatus(std::int32_t, os::HResult, std::wstring_view, os::IWmiObject*) {
    return os::hresult::kWbemNoError;
}

}  // namespace kelvra
