/*
 * Wraps Core Audio in a chain of portable objects: the enumerator yields the default device, and
 * the device activates its endpoint volume. Each wrapper owns one reference to its native
 * interface through ComRef. Notifications run the other way: Windows calls a forwarding COM
 * object, which converts the data and passes it to the portable callback. COM must be initialised
 * on the calling thread before the enumerator is created.
 */
#include "os/win32/win32_audio.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "os/win32/forwarding_com_object.h"
#include "os/win32/win32_api.h"
#include "os/win32/win32_com.h"
// Core Audio after the base headers it builds on.
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace kelvra::win32 {

namespace {

// The real COM object registered with the endpoint: every notification goes to the system's
// callback.
class ForwardingVolumeCallback final
    : public ForwardingComObject<IAudioEndpointVolumeCallback, os::IAudioVolumeCallback> {
  public:
    using ForwardingComObject::ForwardingComObject;

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
        // A null notification is passed on as null, so the portable callback has to handle it.
        if (data == nullptr)
            return target().OnNotify(nullptr);
        // The native structure declares a one-element volume array that really runs to nChannels,
        // so the range is built from the count: two channels give two floats. The converted copy
        // is a local, so the callback must not keep the pointer after returning.
        const os::AudioVolumeNotification notification{
            FromNative(data->guidEventContext), data->bMuted != FALSE, data->fMasterVolume,
            std::vector<float>(data->afChannelVolumes, data->afChannelVolumes + data->nChannels)};
        return target().OnNotify(&notification);
    }
};

class Win32EndpointVolume final : public os::IAudioEndpointVolume {
  public:
    // Takes over the caller's reference without adding one; the caller must not release it.
    explicit Win32EndpointVolume(::IAudioEndpointVolume* volume) : volume_(volume) {}
    ~Win32EndpointVolume() override {
        for (ForwardingVolumeCallback* registered : registered_)
            registered->Release();
    }

    os::HResult RegisterControlChangeNotify(os::IAudioVolumeCallback& callback) override {
        // The wrapper starts with one reference, which belongs to this object, and holds one on
        // the callback in turn.
        auto* forwarding = new ForwardingVolumeCallback(callback);
        const HRESULT hr = volume_->RegisterControlChangeNotify(forwarding);
        if (FAILED(hr)) {
            // Gives up that first reference, since a failed registration is not listed and nothing
            // else would release it.
            forwarding->Release();
            return hr;
        }
        registered_.push_back(forwarding);
        return hr;
    }

    os::HResult UnregisterControlChangeNotify(os::IAudioVolumeCallback& callback) override {
        // Windows knows only the wrapper, so the callback is matched by the address of its target.
        // A callback registered twice has two wrappers, and each call here removes the earliest
        // one left.
        const auto it = std::find_if(registered_.begin(), registered_.end(),
                                     [&](ForwardingVolumeCallback* registered) {
                                         return &registered->target() == &callback;
                                     });
        if (it == registered_.end())
            return E_INVALIDARG;
        ForwardingVolumeCallback* forwarding = *it;
        registered_.erase(it);
        // The wrapper has left the list, but its reference is still held, so the pointer stays
        // valid during this call. It is released afterwards whatever the result.
        const HRESULT hr = volume_->UnregisterControlChangeNotify(forwarding);
        forwarding->Release();
        return hr;
    }

    os::HResult SetMasterVolumeLevelScalar(float level, const os::Guid* eventContext) override {
        // Null is passed on as null rather than as a GUID of zeros, which would be a context of
        // its own.
        if (eventContext == nullptr)
            return volume_->SetMasterVolumeLevelScalar(level, nullptr);
        const GUID context = ToNative(*eventContext);
        return volume_->SetMasterVolumeLevelScalar(level, &context);
    }

    os::HrResult<float> GetMasterVolumeLevelScalar() override {
        float level = 0.0f;
        const HRESULT hr = volume_->GetMasterVolumeLevelScalar(&level);
        // On failure the level is 0.0, which is also a valid level, so callers must check the
        // code.
        return {SUCCEEDED(hr) ? level : 0.0f, hr};
    }

  private:
    // The native interface; its unqualified name would be the base class here.
    ComRef<::IAudioEndpointVolume> volume_;
    // The wrappers of the registered callbacks, for their removal.
    std::vector<ForwardingVolumeCallback*> registered_;
};

class Win32AudioDevice final : public os::IAudioDevice {
  public:
    explicit Win32AudioDevice(IMMDevice* device) : device_(device) {}

    os::HrResult<std::unique_ptr<os::IAudioEndpointVolume>> ActivateEndpointVolume() override {
        ::IAudioEndpointVolume* volume = nullptr;
        // The interface id and the pointer's type must name the same interface, because the cast
        // hides a mismatch from the compiler.
        const HRESULT hr = device_->Activate(__uuidof(::IAudioEndpointVolume), CLSCTX_INPROC_SERVER,
                                             nullptr, reinterpret_cast<void**>(&volume));
        // Success with a null pointer becomes E_NOINTERFACE, so a successful code comes with an
        // object.
        if (FAILED(hr) || volume == nullptr)
            return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
        return {std::make_unique<Win32EndpointVolume>(volume), hr};
    }

  private:
    ComRef<IMMDevice> device_;
};

class Win32DeviceEnumerator final : public os::IAudioDeviceEnumerator {
  public:
    explicit Win32DeviceEnumerator(IMMDeviceEnumerator* enumerator) : enumerator_(enumerator) {}

    os::HrResult<std::unique_ptr<os::IAudioDevice>> GetDefaultAudioEndpoint(
        std::uint32_t flow, std::uint32_t role) override {
        IMMDevice* device = nullptr;
        // The portable flow and role numbers are cast unchecked, so they must equal the native
        // enumeration values.
        const HRESULT hr = enumerator_->GetDefaultAudioEndpoint(static_cast<EDataFlow>(flow),
                                                                static_cast<ERole>(role), &device);
        if (FAILED(hr) || device == nullptr)
            return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
        // The device has its own reference and may outlive this enumerator.
        return {std::make_unique<Win32AudioDevice>(device), hr};
    }

  private:
    ComRef<IMMDeviceEnumerator> enumerator_;
};

}  // namespace

os::HrResult<std::unique_ptr<os::IAudioDeviceEnumerator>> Win32Audio::CreateDeviceEnumerator() {
    IMMDeviceEnumerator* enumerator = nullptr;
    const HRESULT hr =
        ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr) || enumerator == nullptr)
        return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
    return {std::make_unique<Win32DeviceEnumerator>(enumerator), hr};
}

}  // namespace kelvra::win32
