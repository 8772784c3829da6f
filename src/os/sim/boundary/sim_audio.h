#pragma once
// Core Audio as one process of the virtual machine sees it: the device enumerator, the default
// render device and its endpoint volume, in front of the machine's VirtualAudioEndpoint. The
// enumerator cannot be created on a thread that has not joined COM.
#include <cstdint>

#include "os/audio.h"
#include "os/sim/boundary/sim_desktop_services.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_audio_endpoint.h"

namespace kelvra::sim {

class SimAudio final : public os::IAudio {
  public:
    SimAudio(VirtualAudioEndpoint& endpoint, const SimRuntime& runtime, FaultInjector& faults,
             std::uint32_t processId)
        : endpoint_(endpoint), runtime_(runtime), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IAudioDeviceEnumerator>> CreateDeviceEnumerator() override;

  private:
    VirtualAudioEndpoint& endpoint_;
    const SimRuntime& runtime_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

}  // namespace kelvra::sim
