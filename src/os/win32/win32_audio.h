#pragma once
// Core Audio through its COM interfaces. The system's volume callback is registered wrapped in a
// real IAudioEndpointVolumeCallback that forwards every notification to it.
#include "os/audio.h"

namespace kelvra::win32 {

class Win32Audio final : public os::IAudio {
  public:
    os::HrResult<std::unique_ptr<os::IAudioDeviceEnumerator>> CreateDeviceEnumerator() override;
};

}  // namespace kelvra::win32
