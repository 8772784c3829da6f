#include "platform/audio_volume_notify.h"

#include "base/format_text.h"

namespace kelvra {

namespace {
constexpr wchar_t kNotInitialized[] = L"Not been initialized";
}  // namespace

CAudioVolumeNotify::CAudioVolumeNotify(os::Os& os)
    : m_callback(os.windows, os.sync), os_(os), lock_(os.sync.CreateCriticalSection()) {}

CAudioVolumeNotify::~CAudioVolumeNotify() {
    UnregisterChangeNotify();
    m_pEndpointVolume.reset();
}

std::wstring CAudioVolumeNotify::GetLastErrorText() const {
    const os::CriticalSectionLock hold(*lock_);
    return m_strLastError;
}

bool CAudioVolumeNotify::Init() {
    const os::CriticalSectionLock hold(*lock_);
    auto enumerator = os_.audio.CreateDeviceEnumerator();
    if (enumerator.hr < 0) {
        FormatText(m_strLastError, L"CoCreateInstance(IMMDeviceEnumerator) ERROR, hr=0x%08X",
                   enumerator.hr);
        return false;
    }
    auto device = enumerator.value->GetDefaultAudioEndpoint(os::kERender, os::kEConsole);
    enumerator.value.reset();
    if (device.hr < 0) {
        FormatText(m_strLastError,
                   L"IMMDeviceEnumerator.GetDefaultAudioEndpoint() ERROR, hr=0x%08X", device.hr);
        return false;
    }
    auto volume = device.value->ActivateEndpointVolume();
    device.value.reset();
    if (volume.hr < 0) {
        FormatText(m_strLastError, L"IMMDevice.Activate() ERROR, hr=0x%08X\n", volume.hr);
        return false;
    }
    m_pEndpointVolume = std::move(volume.value);
    return true;
}

bool CAudioVolumeNotify::RegisterChangeNotify(os::WindowHandle window) {
    const os::CriticalSectionLock hold(*lock_);
    if (!m_pEndpointVolume) {
        m_strLastError = kNotInitialized;
        return false;
    }
    UnregisterLocked();
    const auto context = os_.com.CoCreateGuid();
    if (context.hr < 0) {
        FormatText(m_strLastError, L"CoCreateGuid ERROR, hr=0x%08X", context.hr);
        return false;
    }
    m_callback.SetContext(context.value);
    m_callback.m_hWndTarget.store(window);
    m_callback.m_pOwner.store(this);
    const os::HResult hr = m_pEndpointVolume->RegisterControlChangeNotify(m_callback);
    if (hr < 0) {
        // The target and the owner stay set.
        FormatText(m_strLastError, L"RegisterControlChangeNotify ERROR, hr=0x%08X", hr);
        return false;
    }
    return true;
}

void CAudioVolumeNotify::UnregisterChangeNotify() {
    const os::CriticalSectionLock hold(*lock_);
    if (!m_pEndpointVolume) {
        m_strLastError = kNotInitialized;
        return;
    }
    UnregisterLocked();
}

void CAudioVolumeNotify::UnregisterLocked() {
    if (m_callback.m_pOwner.load() == nullptr)
        return;
    m_callback.m_hWndTarget.store(0);
    m_callback.m_pOwner.store(nullptr);
    m_pEndpointVolume->UnregisterControlChangeNotify(m_callback);
}

void CAudioVolumeNotify::SetVolumeScale(float scalar) {
    const os::CriticalSectionLock hold(*lock_);
    if (!m_pEndpointVolume) {
        m_strLastError = kNotInitialized;
        return;
    }
    const os::HResult hr = m_pEndpointVolume->SetMasterVolumeLevelScalar(scalar, nullptr);
    if (hr < 0)
        FormatText(m_strLastError, L"SetMasterVolumeLevelScalar() ERROR, hr=0x%08X", hr);
}

bool CAudioVolumeNotify::GetVolumeScale(float& scalar) {
    const os::CriticalSectionLock hold(*lock_);
    if (!m_pEndpointVolume) {
        m_strLastError = kNotInitialized;
        return false;
    }
    const auto level = m_pEndpointVolume->GetMasterVolumeLevelScalar();
    if (level.hr < 0) {
        FormatText(m_strLastError, L"GetMasterVolumeLevelScalar() ERROR, hr=0x%08X", level.hr);
        return false;
    }
    scalar = level.value;
    return true;
}

}  // namespace kelvra
