/*
 * Holds the endpoint's volume, mute switch and callback registrations, and leads each alteration
 * of volume or mute through Change. Change stores the new values, then starts one delivery per
 * registration, so callbacks run on threads of their own processes rather than inside the setter.
 * A registration may be gone before its delivery runs, so each has its own id, which the delivery
 * looks up just before calling. Register takes one reference on the callback and Unregister drops
 * it.
 */
#include "os/sim/machine/virtual_audio_endpoint.h"

#include <algorithm>
#include <cmath>

#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

namespace {
// The panel's speakers: two channels, each at the master volume.
constexpr std::size_t kChannels = 2;
}  // namespace

VirtualAudioEndpoint::VirtualAudioEndpoint(FaultInjector& faults, ProcessDelivery& delivery,
                                           SimCom& com)
    : faults_(faults),
      delivery_(delivery),
      otherProgram_(com.NewGuid()),
      volumeKeys_(com.NewGuid()) {}

void VirtualAudioEndpoint::SetVolumeByOtherProgram(float volume) {
    Change(std::clamp(volume, 0.0f, 1.0f), muted_, otherProgram_);
}

void VirtualAudioEndpoint::SetMuteByOtherProgram(bool muted) {
    Change(volume_, muted, otherProgram_);
}

// Steps in whole percent, so rounding errors do not add up: 0.5 becomes 50, and one press up gives
// 52, stored as 0.52. From 99 a press up stops at 100. At 100 another press changes nothing unless
// the endpoint was muted, in which case the unmuting is reported.
void VirtualAudioEndpoint::PressVolumeKey(bool up) {
    const int percent = static_cast<int>(std::lround(volume_ * 100));
    const int stepped =
        std::clamp(percent + (up ? kVolumeKeyStepPercent : -kVolumeKeyStepPercent), 0, 100);
    Change(static_cast<float>(stepped) / 100.0f, false, volumeKeys_);
}

os::HResult VirtualAudioEndpoint::Register(std::uint32_t processId,
                                           os::IAudioVolumeCallback& callback) {
    // Counted ahead of the injected fault, so failed attempts show in registerCalls() too.
    ++registerCalls_;
    if (auto error = faults_.Take(audio_step::kRegister))
        return static_cast<os::HResult>(*error);
    {
        // AddRef is the program's own code; the scope closes before registrations_ is touched,
        // which is kernel state again.
        const tsan::UserCode user;
        callback.AddRef();
    }
    // What the program did before it registered happens before its notifications.
    tsan::Release(&callback);
    registrations_.push_back({nextRegistration_++, processId, &callback});
    return os::hresult::kOk;
}

os::HResult VirtualAudioEndpoint::Unregister(os::IAudioVolumeCallback& callback) {
    ++unregisterCalls_;
    // Finds the first match only, so a callback registered twice needs two calls to be rid of both
    // entries.
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.callback == &callback; });
    if (it == registrations_.end())
        return os::hresult::kInvalidArg;
    // Erased before Release, which may destroy the callback; no entry may point at it by then.
    registrations_.erase(it);
    const tsan::UserCode user;
    callback.Release();
    return os::hresult::kOk;
}

os::HResult VirtualAudioEndpoint::SetVolume(float volume, const os::Guid* eventContext) {
    if (auto error = faults_.Take(audio_step::kSetVolume))
        return static_cast<os::HResult>(*error);
    // Phrased as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return os::hresult::kInvalidArg;
    Change(volume, muted_, eventContext != nullptr ? *eventContext : os::kGuidNull);
    return os::hresult::kOk;
}

bool VirtualAudioEndpoint::IsRegistered(std::uint64_t id) const {
    return std::any_of(registrations_.begin(), registrations_.end(),
                       [id](const Registration& r) { return r.id == id; });
}

void VirtualAudioEndpoint::Change(float volume, bool muted, const os::Guid& eventContext) {
    // Only a real change is reported.
    if (volume == volume_ && muted == muted_)
        return;
    volume_ = volume;
    muted_ = muted;
    const os::AudioVolumeNotification data{eventContext, muted, volume,
                                           std::vector<float>(kChannels, volume)};
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        // What the changer did happens before the notification.
        tsan::Release(it->callback);
        const bool delivered =
            delivery_.RunInProcess(it->processId, "audio-notification",
                                   [this, id = it->id, callback = it->callback, data] {
                                       // A registration removed since the change gets nothing.
                                       if (!IsRegistered(id))
                                           return;
                                       tsan::Acquire(callback);
                                       const tsan::UserCode user;
                                       callback->OnNotify(&data);
                                   });
        // The registrations of a process that has ended have gone with it.
        it = delivered ? std::next(it) : registrations_.erase(it);
    }
}

}  // namespace kelvra::sim
