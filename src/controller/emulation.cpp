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

CEmulation::CEmulation(os::Os& os, ControllerState& state) : os_(os), state_(state) {}

CEmulation::~CEmulation() {
    Stop();
}

bool CEmulation::Start() {
    if (thread_ != nullptr)
        return true;
    state_.g_bStopEmulation = 0;
    const std::uint32_t* msgOsdUi = &state_.g_uMsgOSDUI;
    os::Result<std::unique_ptr<os::IThread>> thread =
        os_.sync.StartThread([this, msgOsdUi] { return EmulationThread(msgOsdUi); });
    if (!thread.ok())
        return false;
    thread_ = std::move(thread.value);
    return true;
}

void CEmulation::Stop() {
    state_.g_bStopEmulation = 1;
    if (thread_ == nullptr)
        return;
    thread_->Wait(os::kInfinite);
    thread_.reset();
}

std::uint32_t CEmulation::EmulationThread(const std::uint32_t* msgOsdUi) {
    const std::uint32_t message = *msgOsdUi;
    while (state_.g_bStopEmulation.load() == 0) {
        for (const EmulatedKey& key : kKeyMap) {
            const auto keyState =
                static_cast<std::uint16_t>(os_.keyboard.GetAsyncKeyState(key.virtualKey));
            if ((keyState & os::kKeyDownBit) != 0)
                os_.windows.BroadcastMessage(message, key.button, 0);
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
