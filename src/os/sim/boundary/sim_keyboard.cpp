/*
 * Answers key polls from one table that the user's presses and synthesised events share, so a
 * synthesised press reads as held until its key-up.
 */
#include "os/sim/boundary/sim_keyboard.h"

namespace kelvra::sim {

std::int16_t SimKeyboard::GetAsyncKeyState(int virtualKey) {
    const auto it = down_.find(static_cast<std::uint8_t>(virtualKey));
    const bool down = it != down_.end() && it->second;
    return static_cast<std::int16_t>(down ? os::kKeyDownBit : 0);
}

void SimKeyboard::keybd_event(std::uint8_t virtualKey, std::uint32_t flags) {
    const SynthesisedKey event{virtualKey, (flags & os::kKeyEventFKeyUp) == 0};
    down_[virtualKey] = event.down;
    synthesised_.push_back(event);
    // Runs last, so a listener that polls the key already sees its new state.
    if (listener_)
        listener_(event);
}

}  // namespace kelvra::sim
