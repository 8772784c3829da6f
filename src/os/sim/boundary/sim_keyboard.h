#pragma once
// The keyboard of the virtual panel: which keys the user holds, and the key events programs
// synthesise. A listener (the virtual desktop) sees every synthesised event, so that the volume
// keys step the virtual volume as Windows does.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "os/keyboard.h"

namespace kelvra::sim {

struct SynthesisedKey {
    std::uint8_t virtualKey = 0;
    bool down = false;
};

class SimKeyboard final : public os::IKeyboard {
  public:
    std::int16_t GetAsyncKeyState(int virtualKey) override;
    void keybd_event(std::uint8_t virtualKey, std::uint32_t flags) override;

    // The user presses or releases a key.
    void SetKeyDown(std::uint8_t virtualKey, bool down) { down_[virtualKey] = down; }
    void SetListener(std::function<void(const SynthesisedKey&)> listener) {
        listener_ = std::move(listener);
    }
    // Every event synthesised so far, oldest first.
    const std::vector<SynthesisedKey>& synthesised() const { return synthesised_; }

  private:
    std::map<std::uint8_t, bool> down_;
    std::vector<SynthesisedKey> synthesised_;
    std::function<void(const SynthesisedKey&)> listener_;
};

}  // namespace kelvra::sim
