#pragma once
// Core Audio as the system uses it: the default render endpoint's volume interface and its
// change notification. Every interface handed out is an owned reference: destroying it releases
// it. Every call returns its own result code.
#include <cstdint>
#include <memory>
#include <vector>

#include "os/com.h"

namespace kelvra::os {

// EDataFlow and ERole.
inline constexpr std::uint32_t kERender = 0;
inline constexpr std::uint32_t kEConsole = 0;

// AUDIO_VOLUME_NOTIFICATION_DATA.
struct AudioVolumeNotification {
    Guid eventContext;  // the context given by whoever made the change; GUID_NULL for none
    bool muted = false;
    float masterVolume = 0.0f;  // scalar, 0.0 to 1.0
    std::vector<float> channelVolumes;
};

// IAudioEndpointVolumeCallback as the system implements it: a portable object the backend
// calls on the audio service's notification thread.
class IAudioVolumeCallback {
  public:
    virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // `data` may be null.
    virtual HResult OnNotify(const AudioVolumeNotification* data) = 0;

  protected:
    ~IAudioVolumeCallback() = default;
};

// IAudioEndpointVolume.
class IAudioEndpointVolume {
  public:
    virtual ~IAudioEndpointVolume() = default;
    // The endpoint holds a reference to the callback while it is registered.
    virtual HResult RegisterControlChangeNotify(IAudioVolumeCallback& callback) = 0;
    virtual HResult UnregisterControlChangeNotify(IAudioVolumeCallback& callback) = 0;
    // `eventContext` null: the empty context.
    virtual HResult SetMasterVolumeLevelScalar(float level, const Guid* eventContext) = 0;
    virtual HrResult<float> GetMasterVolumeLevelScalar() = 0;
};

// IMMDevice.
class IAudioDevice {
  public:
    virtual ~IAudioDevice() = default;
    // Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, no activation parameters).
    virtual HrResult<std::unique_ptr<IAudioEndpointVolume>> ActivateEndpointVolume() = 0;
};

// IMMDeviceEnumerator.
class IAudioDeviceEnumerator {
  public:
    virtual ~IAudioDeviceEnumerator() = default;
    virtual HrResult<std::unique_ptr<IAudioDevice>> GetDefaultAudioEndpoint(std::uint32_t flow,
                                                                            std::uint32_t role) = 0;
};

class IAudio {
  public:
    virtual ~IAudio() = default;
    // CoCreateInstance(CLSID_MMDeviceEnumerator, in-process, IID_IMMDeviceEnumerator).
    virtual HrResult<std::unique_ptr<IAudioDeviceEnumerator>> CreateDeviceEnumerator() = 0;
};

}  // namespace kelvra::os
