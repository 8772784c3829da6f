/*
 * Plays the audio service against one virtual endpoint. A caller walks a chain: the enumerator
 * gives the default device, the device gives the volume control, and each step returns a new
 * object that the caller owns. These objects hold no audio state; they share references to the
 * same endpoint and fault injector, which must outlive them. The process id travels down the chain
 * unchanged until a callback registration passes it to the endpoint.
 */
#include "os/sim/boundary/sim_audio.h"

#include <optional>
#include <string_view>

namespace kelvra::sim {

namespace {

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no endpoint of that kind.
constexpr os::HResult kElementNotFound = static_cast<os::HResult>(0x80070490);

// The injected code is passed on as an HRESULT without conversion, so a fault must be given in
// that form: a plain 5 would stay positive and count as success in a sign test.
std::optional<os::HResult> Injected(FaultInjector& faults, std::string_view step) {
    const auto error = faults.Take(step);
    if (!error)
        return std::nullopt;
    return static_cast<os::HResult>(*error);
}

class SimEndpointVolume final : public os::IAudioEndpointVolume {
  public:
    SimEndpointVolume(VirtualAudioEndpoint& endpoint, FaultInjector& faults,
                      std::uint32_t processId)
        : endpoint_(endpoint), faults_(faults), processId_(processId) {}

    // Destroying this object unregisters nothing, so each registration needs its own Unregister
    // call with the same callback.
    os::HResult RegisterControlChangeNotify(os::IAudioVolumeCallback& callback) override {
        return endpoint_.Register(processId_, callback);
    }
    os::HResult UnregisterControlChangeNotify(os::IAudioVolumeCallback& callback) override {
        return endpoint_.Unregister(callback);
    }
    os::HResult SetMasterVolumeLevelScalar(float level, const os::Guid* eventContext) override {
        return endpoint_.SetVolume(level, eventContext);
    }
    // On an injected failure the 0.0 is only a filler; the error tells it apart from a real level
    // of zero.
    os::HrResult<float> GetMasterVolumeLevelScalar() override {
        if (const auto error = Injected(faults_, audio_step::kGetVolume))
            return {0.0f, *error};
        return {endpoint_.volume(), os::hresult::kOk};
    }

  private:
    VirtualAudioEndpoint& endpoint_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

class SimAudioDevice final : public os::IAudioDevice {
  public:
    SimAudioDevice(VirtualAudioEndpoint& endpoint, FaultInjector& faults, std::uint32_t processId)
        : endpoint_(endpoint), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IAudioEndpointVolume>> ActivateEndpointVolume() override {
        if (const auto error = Injected(faults_, audio_step::kActivate))
            return {nullptr, *error};
        return {std::make_unique<SimEndpointVolume>(endpoint_, faults_, processId_),
                os::hresult::kOk};
    }

  private:
    VirtualAudioEndpoint& endpoint_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

class SimDeviceEnumerator final : public os::IAudioDeviceEnumerator {
  public:
    SimDeviceEnumerator(VirtualAudioEndpoint& endpoint, FaultInjector& faults,
                        std::uint32_t processId)
        : endpoint_(endpoint), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IAudioDevice>> GetDefaultAudioEndpoint(
        std::uint32_t flow, std::uint32_t) override {
        // The injector is asked before the flow is checked, so an injected error also wins over
        // kElementNotFound for a capture request.
        if (const auto error = Injected(faults_, audio_step::kGetDefaultEndpoint))
            return {nullptr, *error};
        // The panel has speakers and no microphone.
        if (flow != os::kERender)
            return {nullptr, kElementNotFound};
        return {std::make_unique<SimAudioDevice>(endpoint_, faults_, processId_), os::hresult::kOk};
    }

  private:
    VirtualAudioEndpoint& endpoint_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

}  // namespace

os::HrResult<std::unique_ptr<os::IAudioDeviceEnumerator>> SimAudio::CreateDeviceEnumerator() {
    // On a thread without an apartment the call ends here, before the injector is asked.
    if (const os::HResult apartment = runtime_.CheckApartment(); apartment != os::hresult::kOk)
        return {nullptr, apartment};
    if (const auto error = Injected(faults_, audio_step::kCreateEnumerator))
        return {nullptr, *error};
    return {std::make_unique<SimDeviceEnumerator>(endpoint_, faults_, processId_),
            os::hresult::kOk};
}

}  // namespace kelvra::sim
