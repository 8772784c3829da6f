/*
 * Turns a volume notification into a posted window message. OnNotify posts only when a target
 * window is set and the change carries an event context other than the one stored by SetContext;
 * the owner sets both before it registers the callback.
 */
#include "platform/audio_endpoint_volume_callback.h"

namespace kelvra {

os::HResult AudioEndpointVolumeCallback::QueryInterface(const os::Guid& iid, void** out) {
    if (iid == os::kIidIUnknown || iid == os::kIidIAudioEndpointVolumeCallback) {
        AddRef();
        *out = static_cast<os::IAudioVolumeCallback*>(this);
        return os::hresult::kOk;
    }
    *out = nullptr;
    return os::hresult::kNoInterface;
}

std::uint32_t AudioEndpointVolumeCallback::AddRef() {
    return static_cast<std::uint32_t>(++callbackRefCount);
}

std::uint32_t AudioEndpointVolumeCallback::Release() {
    // The decremented value is kept, not read again from the counter: once this reference is given
    // up, another thread's Release may destroy the object.
    const std::int32_t count = --callbackRefCount;
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

os::Guid AudioEndpointVolumeCallback::Context() const {
    const os::CriticalSectionLock hold(*contextLock_);
    return ownEventContext_;
}

void AudioEndpointVolumeCallback::SetContext(const os::Guid& context) {
    const os::CriticalSectionLock hold(*contextLock_);
    ownEventContext_ = context;
}

os::HResult AudioEndpointVolumeCallback::OnNotify(const os::AudioVolumeNotification* data) {
    if (data == nullptr)
        return os::hresult::kInvalidArg;
    const os::WindowHandle target = targetWindow.load();
    if (target != 0 && data->eventContext != Context()) {
        // The percent value is truncated, not rounded: 0.999 is 99.
        const auto percent = static_cast<std::uint32_t>(data->masterVolume * 100);
        // Half volume while muted gives 50 | 0x10000, which is 0x10032; the mask keeps the percent
        // out of the mute bit.
        const std::uintptr_t wParam = (percent & 0xFFFF) | (data->muted ? kEpVolumeMutedBit : 0);
        windows_.PostMessage(target,
                             os::Message{target, kWmAppEpVolumeNotify, wParam,
                                         reinterpret_cast<std::intptr_t>(ownerNotify.load())});
    }
    return os::hresult::kOk;
}

}  // namespace kelvra
