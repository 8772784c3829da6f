#pragma once
// The panel's default audio output as Core Audio presents it: one render endpoint with a master
// volume (a scalar from 0.0 to 1.0) and a mute switch. Every change is reported to each
// registered callback on a notification thread of the callback's process, with the event
// context of whoever made the change. Changes made by other programs and the volume keys come
// from the machine's side.
#include <cstdint>
#include <string_view>
#include <vector>

#include "os/audio.h"
#include "os/sim/boundary/sim_com.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/process_delivery.h"

namespace kelvra::sim {

// The steps that can be made to fail (FaultInjector), named after the platform call.
namespace audio_step {
inline constexpr char kCreateEnumerator[] = "CoCreateInstance(MMDeviceEnumerator)";
inline constexpr char kGetDefaultEndpoint[] = "IMMDeviceEnumerator::GetDefaultAudioEndpoint";
inline constexpr char kActivate[] = "IMMDevice::Activate";
inline constexpr char kRegister[] = "IAudioEndpointVolume::RegisterControlChangeNotify";
inline constexpr char kSetVolume[] = "IAudioEndpointVolume::SetMasterVolumeLevelScalar";
inline constexpr char kGetVolume[] = "IAudioEndpointVolume::GetMasterVolumeLevelScalar";
}  // namespace audio_step

class VirtualAudioEndpoint {
  public:
    static constexpr float kDefaultVolume = 0.5f;
    // The volume keys step the volume by two percent, as Windows does.
    static constexpr int kVolumeKeyStepPercent = 2;

    VirtualAudioEndpoint(FaultInjector& faults, ProcessDelivery& delivery, SimCom& com);
    VirtualAudioEndpoint(const VirtualAudioEndpoint&) = delete;
    VirtualAudioEndpoint& operator=(const VirtualAudioEndpoint&) = delete;

    // The machine's side.
    float volume() const { return volume_; }
    bool muted() const { return muted_; }
    // A change made in Windows by another program (the volume mixer), with that program's own
    // event context. The volume is kept within 0.0 to 1.0.
    void SetVolumeByOtherProgram(float volume);
    void SetMuteByOtherProgram(bool muted);
    // A press of the volume-up or volume-down key: two percent up or down, and the endpoint is
    // no longer muted.
    void PressVolumeKey(bool up);
    // The event context of the other program's changes.
    const os::Guid& otherProgramContext() const { return otherProgram_; }
    // Calls of the platform so far, for checks of how often a process registers.
    std::size_t registerCalls() const { return registerCalls_; }
    std::size_t unregisterCalls() const { return unregisterCalls_; }
    std::size_t registrationCount() const { return registrations_.size(); }

    // What the endpoint volume interface of a process calls.
    os::HResult Register(std::uint32_t processId, os::IAudioVolumeCallback& callback);
    os::HResult Unregister(os::IAudioVolumeCallback& callback);
    os::HResult SetVolume(float volume, const os::Guid* eventContext);

  private:
    struct Registration {
        std::uint64_t id = 0;
        std::uint32_t processId = 0;
        os::IAudioVolumeCallback* callback = nullptr;
    };

    void Change(float volume, bool muted, const os::Guid& eventContext);
    bool IsRegistered(std::uint64_t id) const;

    FaultInjector& faults_;
    ProcessDelivery& delivery_;
    const os::Guid otherProgram_;
    const os::Guid volumeKeys_;
    float volume_ = kDefaultVolume;
    bool muted_ = false;
    std::vector<Registration> registrations_;
    std::uint64_t nextRegistration_ = 1;
    std::size_t registerCalls_ = 0;
    std::size_t unregisterCalls_ = 0;
};

}  // namespace kelvra::sim
