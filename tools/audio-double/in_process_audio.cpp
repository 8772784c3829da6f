// kelvra-audio-double.dll: Core Audio as a program of the panel sees it in its own process.
// It is registered as the device enumerator (CLSID_MMDeviceEnumerator): the default render
// endpoint and its volume interface come from here, and every call asks the double's service
// process, which holds the endpoint's volume, mute and registrations for all programs. The
// notifications of a program's registrations come back on a pipe of the program's own, each
// on a thread of its own, and are delivered there to the callback if it is still registered.
#include <endpointvolume.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "audio-double/audio_double.h"

namespace kelvra::audiodouble {

namespace {

constexpr UINT kChannels = 2;

HRESULT ResultOf(const Message& reply) {
    return doubles::ResultOf(reply, E_FAIL);
}

// The program's registrations, by the service's number, and the pipe on which their
// notifications arrive: made at the first registration, for the life of the process.
class NotificationReceiver {
  public:
    static NotificationReceiver& OfProcess() {
        static NotificationReceiver receiver;
        return receiver;
    }

    // The pipe takes requests before the service is told of a registration: false when it
    // could not be made.
    bool Listen() {
        {
            const std::lock_guard lock(mutex_);
            // The flag is set under the lock, so registrations on two threads start one pipe
            // thread between them. The wait comes after the lock is released, because Notify and
            // the other methods need it.
            if (!listening_) {
                listening_ = true;
                std::thread([this] {
                    const std::wstring pipe =
                        kNotificationPipePrefix + std::to_wstring(::GetCurrentProcessId());
                    doubles::ServePipe(
                        pipe.c_str(), doubles::PipeRole::kQuiet, [this] { ::SetEvent(ready_); },
                        [this](const Message& request) { return Notify(request); });
                }).detach();
            }
        }
        // The event stays signalled once set, so later registrations pass at once. A call that
        // times out leaves the flag set: the next one starts no second thread and waits on the
        // same event.
        return ::WaitForSingleObject(ready_, doubles::kServiceWaitMs) == WAIT_OBJECT_0;
    }
    // The map holds a reference of its own, which Remove gives back. Two registrations of the same
    // callback are two entries, and Remove takes out one per call, the first in text order: 10
    // comes before 9.
    void Add(const std::wstring& id, IAudioEndpointVolumeCallback* callback) {
        const std::lock_guard lock(mutex_);
        callback->AddRef();
        callbacks_[id] = callback;
    }
    // The number of the registration of `callback`, removed; empty when it has none.
    std::wstring Remove(IAudioEndpointVolumeCallback* callback) {
        IAudioEndpointVolumeCallback* removed = nullptr;
        std::wstring id;
        {
            const std::lock_guard lock(mutex_);
            for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
                if (it->second == callback) {
                    id = it->first;
                    removed = it->second;
                    callbacks_.erase(it);
                    break;
                }
            }
        }
        // Released outside the lock: the last Release may run the callback's destructor, and if
        // that registers or unregisters something, it would lock mutex_ again on the same thread.
        if (removed != nullptr)
            removed->Release();
        return id;
    }

  private:
    NotificationReceiver() : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // "notify ID VOLUME MUTE CONTEXT", on a thread of its own.
    Message Notify(const Message& request) {
        const Record& notice = request[0];
        float volume = 0.0f;
        GUID context{};
        // RunNotifications writes these five fields, for example notify, 7, 0.5, 0 and an empty
        // context, which parses as GUID_NULL. Neither this refusal nor the S_FALSE below makes the
        // service drop the registrations, since it does that on E_FAIL alone.
        if (notice.size() != 5 || notice[0] != L"notify" || !ParseScalar(notice[2], volume) ||
            !ParseContext(notice[4], context)) {
            return {{doubles::HexResult(E_INVALIDARG)}};
        }
        IAudioEndpointVolumeCallback* callback = nullptr;
        {
            const std::lock_guard lock(mutex_);
            const auto it = callbacks_.find(notice[1]);
            // A registration removed since the change gets nothing.
            if (it == callbacks_.end())
                return {{doubles::HexResult(S_FALSE)}};
            callback = it->second;
            // Taken under the lock, so Remove on another thread cannot release the last reference
            // between the lookup and the call.
            callback->AddRef();
        }
        // The structure ends in the channels' volumes.
        std::vector<unsigned char> bytes(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) +
                                         (kChannels - 1) * sizeof(float));
        // The declared structure already has room for one channel volume, so two channels need one
        // float more: 32 + 4 = 36 bytes.
        auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(bytes.data());
        data->guidEventContext = context;
        data->bMuted = notice[3] == L"1";
        data->fMasterVolume = volume;
        data->nChannels = kChannels;
        for (UINT channel = 0; channel < kChannels; ++channel)
            data->afChannelVolumes[channel] = volume;
        // Called without the lock, so the callback may register or unregister from inside. The
        // data lives in this function's buffer and is gone once it returns, so a callback must
        // copy what it wants to keep.
        callback->OnNotify(data);
        callback->Release();
        return {{doubles::HexResult(S_OK)}};
    }

    // Guards callbacks_ and listening_.
    std::mutex mutex_;
    std::map<std::wstring, IAudioEndpointVolumeCallback*> callbacks_;
    bool listening_ = false;
    const HANDLE ready_;
};

// Reference count for the COM classes below. It starts at one for whoever created the object, so a
// new object can be handed out without AddRef, and ReleaseCount deletes through Derived because
// this base has no virtual destructor.
template <typename Derived>
class Counted {
  public:
    ULONG AddRefCount() { return static_cast<ULONG>(++references_); }
    ULONG ReleaseCount() {
        // The result of the decrement itself is kept: reading references_ again could see another
        // thread's change or touch a deleted object.
        const LONG count = --references_;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return static_cast<ULONG>(count);
    }

  private:
    std::atomic<LONG> references_{1};
};

// Holds no volume itself: getters and setter go to the service, so two instances, or two programs,
// see the same state. Registrations belong to the process's receiver, so a callback registered
// through one instance can be unregistered through another, and releasing the instance does not
// end them.
class EndpointVolume final : public IAudioEndpointVolume, Counted<EndpointVolume> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != __uuidof(IAudioEndpointVolume)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IAudioEndpointVolume*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    HRESULT STDMETHODCALLTYPE
    RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (callback == nullptr)
            return E_POINTER;
        NotificationReceiver& receiver = NotificationReceiver::OfProcess();
        // The order matters: were the service told first, it could send a change before the pipe
        // is there, take the process for ended and erase its registrations.
        if (!receiver.Listen())
            return E_FAIL;
        const Message reply =
            CallAudioService({{L"register", std::to_wstring(::GetCurrentProcessId())}});
        const HRESULT hr = ResultOf(reply);
        if (FAILED(hr))
            return hr;
        // The number is the key under which Notify will look for the callback, so a reply without
        // it counts as a failure.
        if (reply[0].size() < 2)
            return E_FAIL;
        receiver.Add(reply[0][1], callback);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE
    UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (callback == nullptr)
            return E_POINTER;
        // Removed here first, so notices the service has already queued find no entry and are
        // answered with S_FALSE. The entry stays removed even if the service then reports a
        // failure.
        const std::wstring id = NotificationReceiver::OfProcess().Remove(callback);
        if (id.empty())
            return E_INVALIDARG;
        return ResultOf(CallAudioService({{L"unregister", id}}));
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = kChannels;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level,
                                                         LPCGUID eventContext) override {
        // The range is checked by the service, which answers 1.5 with E_INVALIDARG. A null context
        // travels as empty text and reaches the callbacks as GUID_NULL.
        return ResultOf(
            CallAudioService({{L"set", ScalarText(level),
                               ContextText(eventContext != nullptr ? *eventContext : GUID_NULL)}}));
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override {
        if (level == nullptr)
            return E_POINTER;
        const Message reply = CallAudioService({{L"get"}});
        const HRESULT hr = ResultOf(reply);
        if (FAILED(hr))
            return hr;
        if (reply[0].size() < 2 || !ParseScalar(reply[0][1], *level))
            return E_FAIL;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* muted) override {
        if (muted == nullptr)
            return E_POINTER;
        // The service has one request for both volume and mute, so a failure planned for get hits
        // whichever of the two getters is called next.
        const Message reply = CallAudioService({{L"get"}});
        const HRESULT hr = ResultOf(reply);
        if (SUCCEEDED(hr))
            *muted = reply[0].size() > 2 && reply[0][2] == L"1";
        return hr;
    }

    // Refused: nothing of the panel's uses them.
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetMute(BOOL, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return E_NOTIMPL; }

  private:
    // Counted needs this to reach the private destructor and to cast from a private base. With the
    // destructor private, other code cannot delete the object past its count.
    friend Counted<EndpointVolume>;
    ~EndpointVolume() = default;
};

// The one endpoint of the double. It has no state beyond its count, so each
// GetDefaultAudioEndpoint call can hand out a new object.
class Device final : public IMMDevice, Counted<Device> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != __uuidof(IMMDevice)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IMMDevice*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // Asked before the interface is checked, so a call for an unsupported interface uses up
        // the plan as well.
        if (const HRESULT planned = PlannedFailure(L"activate"); planned != S_OK)
            return planned;
        if (iid != __uuidof(IAudioEndpointVolume))
            return E_NOINTERFACE;
        *out = static_cast<IAudioEndpointVolume*>(new EndpointVolume);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        if (state == nullptr)
            return E_POINTER;
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }

  private:
    friend Counted<Device>;
    ~Device() = default;
};

class DeviceEnumerator final : public IMMDeviceEnumerator, Counted<DeviceEnumerator> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != __uuidof(IMMDeviceEnumerator)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IMMDeviceEnumerator*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    // The role is ignored: console, multimedia and communications all get the same endpoint. A
    // planned failure is taken before the flow is looked at, so a capture request can use it up.
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole,
                                                      IMMDevice** device) override {
        if (device == nullptr)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT planned = PlannedFailure(L"endpoint"); planned != S_OK)
            return planned;
        // The panel has speakers and no microphone.
        if (flow != eRender)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *device = new Device;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }

  private:
    friend Counted<DeviceEnumerator>;
    ~DeviceEnumerator() = default;
};

// Lives as a static object and is never deleted, so AddRef and Release return fixed non-zero
// counts and QueryInterface hands out the pointer without counting.
class EnumeratorFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        if (const HRESULT planned = PlannedFailure(L"create"); planned != S_OK)
            return planned;
        // The new enumerator starts with one reference and QueryInterface adds the caller's.
        // Release then drops the first: the count goes 1, 2, 1 on success, and 1, 0 for an
        // unsupported interface, which deletes the object.
        auto* enumerator = new DeviceEnumerator;
        const HRESULT hr = enumerator->QueryInterface(iid, out);
        enumerator->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The factory holds no state: one for the life of the DLL.
EnumeratorFactory enumeratorFactory;

}  // namespace

}  // namespace kelvra::audiodouble

// COM's way into the DLL: it gets the factory here, the factory makes the enumerator,
// GetDefaultAudioEndpoint the device and Activate the volume interface. The factory is given out
// for the device enumerator's class alone.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (clsid == __uuidof(MMDeviceEnumerator))
        return kelvra::audiodouble::enumeratorFactory.QueryInterface(iid, out);
    if (out != nullptr)
        *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Loaded once for the life of the process: its receiver of notifications stays.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // The detached pipe thread runs code of this DLL, so unloading it would take the code away
    // under that thread.
    return S_FALSE;
}
