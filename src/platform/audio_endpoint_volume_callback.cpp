#include "platform/audio_endpoint_volume_callback.h"

namespace kelvra {

os::HResult CAudioEndpointVolumeCallback::QueryInterface(const os::Guid& iid, void** out) {
    if (iid == os::kIidIUnknown || iid == os::kIidIAudioEndpointVolumeCallback) {
        AddRef();
        *out = static_cast<os::IAudioVolumeCallback*>(this);
        return os::hresult::kOk;
    }
    *out = nullptr;
    return os::hresult::kNoInterface;
}

std::uint32_t CAudioEndpointVolumeCallback::AddRef() {
    return static_cast<std::uint32_t>(++m_cRef);
}

std::uint32_t CAudioEndpointVolumeCallback::Release() {
    const std::int32_t count = --m_cRef;
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

os::Guid CAudioEndpointVolumeCallback::Context() const {
    const os::CriticalSectionLock hold(*contextLock_);
    return m_guidContext;
}

void CAudioEndpointVolumeCallback::SetContext(const os::Guid& context) {
    const os::CriticalSectionLock hold(*contextLock_);
    m_guidContext = context;
}

os::HResult CAudioEndpointVolumeCallback::OnNotify(const os::AudioVolumeNotification* data) {
    if (data == nullptr)
        return os::hresult::kInvalidArg;
    const os::WindowHandle target = m_hWndTarget.load();
    if (target != 0 && data->eventContext != Context()) {
        // The percent value is truncated, not rounded: 0.999 is 99.
        const auto percent = static_cast<std::uint32_t>(data->masterVolume * 100);
        const std::uintptr_t wParam = (percent & 0xFFFF) | (data->muted ? kEpVolumeMutedBit : 0);
        windows_.PostMessage(target, os::Message{target, WM_APP_EPVOLUME_NOTIFY, wParam,
                                                 reinterpret_cast<std::intptr_t>(m_pOwner.load())});
    }
    return os::hresult::kOk;
}

}  // namespace kelvra
