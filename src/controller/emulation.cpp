/*
 * Polls a small table of modifier keys on a worker thread and broadcasts a window message for each
 * one that is down. Start and Stop run on the owner's side and share only an atomic stop flag with
 * the worker, which tests it once per period. The thread pointer doubles as the running state: set
 * by a successful Start, cleared by Stop after the wait.
 */
#include "controller/emulation.h"

#include <array>

#include "os/keyboard.h"

namespace kelvra {

namespace {
// One look at the keys per period; a held key is one press per period.
constexpr std::uint32_t kPeriodMs = 100;

struct EmulatedKey {
    std::uint8_t virtualKey;
    std::uintptr_t button;
};
// In this order within one period. The right-hand keys are not emulated.
constexpr std::array<EmulatedKey, 3> kKeyMap{{
    {os::kVkLShift, 1},
    {os::kVkLControl, 2},
    {os::kVkLMenu, 3},
}};
}  // namespace

KeyboardEmulation::KeyboardEmulation(os::Os& os, std::uint32_t osdUiMessage)
    : os_(os), osdUiMessage_(osdUiMessage) {}

KeyboardEmulation::~KeyboardEmulation() {
    Stop();
}

bool KeyboardEmulation::Start() {
    if (thread_ != nullptr)
        return true;
    // Cleared before the thread exists; a request left from an earlier Stop would end the new
    // thread at its first test.
    stop_ = false;
    os::Result<std::unique_ptr<os::IThread>> thread =
        os_.sync.StartThread([this] { return EmulationThread(); });
    if (!thread.ok())
        return false;
    thread_ = std::move(thread.value);
    return true;
}

void KeyboardEmulation::Stop() {
    stop_ = true;
    if (thread_ == nullptr)
        return;
    // The wait can last the rest of a period, since the worker sees the request only after its
    // sleep.
    thread_->Wait(os::kInfinite);
    thread_.reset();
}

std::uint32_t KeyboardEmulation::EmulationThread() {
    while (!stop_.load()) {
        for (const EmulatedKey& key : kKeyMap) {
            const auto keyState =
                static_cast<std::uint16_t>(os_.keyboard.GetAsyncKeyState(key.virtualKey));
            if ((keyState & os::kKeyDownBit) != 0)
                os_.windows.BroadcastMessage(osdUiMessage_, key.button, 0);
        }
        os::Message queued;
        if (os_.messages.PeekMessage(queued)) {
            os_.messages.TranslateMessage(queued);
            os_.messages.DispatchMessage(queued);
        }
        os_.clock.Sleep(kPeriodMs);
    }
    return 0;
}

}  // namespace kelvra
