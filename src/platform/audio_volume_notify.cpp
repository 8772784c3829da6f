/*
 * Holds the volume interface of the default output device and keeps one change callback registered
 * with it. Init must succeed first, as the other operations on the endpoint fail or do nothing
 * without it. Registering fills the callback with a context, a window and this owner, and
 * unregistering clears the window and the owner. The public methods take lock_, which guards the
 * endpoint, the registration and the error text.
 */
#include "platform/audio_volume_notify.h"

#include "base/format_text.h"

namespace kelvra {

namespace {
constexpr wchar_t kNotInitialized[] = L"Not been initialized";
}  // namespace

AudioVolumeNotify::AudioVolumeNotify(os::Os& os)
    : volumeCallback(os.windows, os.sync), os_(os), lock_(os.sync.CreateCriticalSection()) {}

AudioVolumeNotify::~AudioVolumeNotify() {
    UnregisterChangeNotify();
    endpointVolume.reset();
}

std::wstring AudioVolumeNotify::GetLastErrorText() const {
    const os::CriticalSectionLock hold(*lock_);
    return lastErrorText;
}

bool AudioVolumeNotify::Init() {
    const os::CriticalSectionLock hold(*lock_);
    auto enumerator = os_.audio.CreateDeviceEnumerator();
    if (enumerator.hr < 0) {
        FormatText(lastErrorText, L"CoCreateInstance(IMMDeviceEnumerator) ERROR, hr=0x%08X",
                   enumerator.hr);
        return false;
    }
    auto device = enumerator.value->GetDefaultAudioEndpoint(os::kERender, os::kEConsole);
    enumerator.value.reset();
    if (device.hr < 0) {
        FormatText(lastErrorText, L"IMMDeviceEnumerator.GetDefaultAudioEndpoint() ERROR, hr=0x%08X",
                   device.hr);
        return false;
    }
    auto volume = device.value->ActivateEndpointVolume();
    device.value.reset();
    if (volume.hr < 0) {
        FormatText(lastErrorText, L"IMMDevice.Activate() ERROR, hr=0x%08X\n", volume.hr);
        return false;
    }
    // Replaced only once every step has succeeded, so a failed Init leaves an endpoint obtained
    // earlier in place.
    endpointVolume = std::move(volume.value);
    return true;
}

bool AudioVolumeNotify::RegisterChangeNotify(os::WindowHandle window) {
    const os::CriticalSectionLock hold(*lock_);
    if (!endpointVolume) {
        lastErrorText = kNotInitialized;
        return false;
    }
    UnregisterLocked();
    const auto context = os_.com.CoCreateGuid();
    if (context.hr < 0) {
        FormatText(lastErrorText, L"CoCreateGuid ERROR, hr=0x%08X", context.hr);
        return false;
    }
    // Context, window and owner are all set before the registration, because a notification can
    // arrive on the audio service's thread as soon as the endpoint has the callback.
    volumeCallback.SetContext(context.value);
    volumeCallback.targetWindow.store(window);
    volumeCallback.ownerNotify.store(this);
    const os::HResult hr = endpointVolume->RegisterControlChangeNotify(volumeCallback);
    if (hr < 0) {
        // The target and the owner stay set.
        FormatText(lastErrorText, L"RegisterControlChangeNotify ERROR, hr=0x%08X", hr);
        return false;
    }
    return true;
}

void AudioVolumeNotify::UnregisterChangeNotify() {
    const os::CriticalSectionLock hold(*lock_);
    if (!endpointVolume) {
        lastErrorText = kNotInitialized;
        return;
    }
    UnregisterLocked();
}

// Expects lock_ to be held and endpointVolume to be set. It is apart from UnregisterChangeNotify
// so that RegisterChangeNotify can remove and register under one hold of the lock, with no other
// thread's registration in between. A non-null ownerNotify is the mark that there is something to
// remove.
void AudioVolumeNotify::UnregisterLocked() {
    if (volumeCallback.ownerNotify.load() == nullptr)
        return;
    volumeCallback.targetWindow.store(0);
    volumeCallback.ownerNotify.store(nullptr);
    endpointVolume->UnregisterControlChangeNotify(volumeCallback);
}

Outcome<void> AudioVolumeNotify::SetVolumeScale(float scalar) {
    const os::CriticalSectionLock hold(*lock_);
    if (!endpointVolume) {
        lastErrorText = kNotInitialized;
        return Fail(lastErrorText);
    }
    // No event context is passed, so OnNotify cannot tell this change from one made elsewhere and
    // posts it if the callback is still registered.
    const os::HResult hr = endpointVolume->SetMasterVolumeLevelScalar(scalar, nullptr);
    if (hr < 0) {
        FormatText(lastErrorText, L"SetMasterVolumeLevelScalar() ERROR, hr=0x%08X", hr);
        return Fail(lastErrorText, static_cast<std::uint32_t>(hr));
    }
    return {};
}

Outcome<float> AudioVolumeNotify::GetVolumeScale() {
    const os::CriticalSectionLock hold(*lock_);
    if (!endpointVolume) {
        lastErrorText = kNotInitialized;
        return Fail(lastErrorText);
    }
    const auto level = endpointVolume->GetMasterVolumeLevelScalar();
    if (level.hr < 0) {
        FormatText(lastErrorText, L"GetMasterVolumeLevelScalar() ERROR, hr=0x%08X", level.hr);
        return Fail(lastErrorText, static_cast<std::uint32_t>(level.hr));
    }
    return level.value;
}

}  // namespace kelvra
