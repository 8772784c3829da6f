#include "hardware/gpio_poller.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/outcome.h"

namespace kelvra {

namespace {

enum DetectorState { kIdle = 0, kArmed = 100, kHeld = 200 };

// Down for longer than this (strictly) is a hold.
constexpr std::uint32_t kHoldTimeMs = 700;
// How long an armed or held detector waits between two reads of the level byte.
constexpr std::uint32_t kReadIntervalMs = 10;

}  // namespace

GpioPoller::GpioPoller(os::Os& os, IoDriver& io, const GpioSettings& settings)
    : os_(os),
      io_(io),
      btn1ArmEvent_(os.sync.CreateEvent(false, false)),
      btn2ArmEvent_(os.sync.CreateEvent(false, false)),
      btn1_{settings.btn1GpioAddr, settings.btn1AndMask, settings.btn1DownValue, 0,
            *btn1ArmEvent_,        btn1LongPress},
      btn2_{settings.btn2GpioAddr, settings.btn2AndMask, settings.btn2DownValue, 1,
            *btn2ArmEvent_,        btn2LongPress},
      destination_(static_cast<std::uint8_t*>(os.memory.AllocateBelow4GiB(2))) {}

GpioPoller::~GpioPoller() {
    if (!threads_.empty())
        StopThreads();
    if (destination_ != nullptr)
        os_.memory.Free(destination_);
}

int GpioPoller::IsBtn1GpioDown() {
    return IsGpioDown(btn1_);
}

int GpioPoller::IsBtn2GpioDown() {
    return IsGpioDown(btn2_);
}

int GpioPoller::IsGpioDown(const Button& button) {
    std::uint8_t level = 0;
    if (io_.cpuIsIntel != 0) {
        const Outcome<std::uint8_t> read = io_.ReadIo(button.gpioAddr);
        if (!read.ok())
            return 0;
        level = read.value();
    } else {
        // Without a destination the copy fails and the button counts as up.
        std::uint8_t* destination =
            destination_ != nullptr ? destination_ + button.destinationSlot : nullptr;
        if (destination != nullptr)
            *destination = 0;
        if (!io_.MemMapCopy(button.gpioAddr, destination).ok())
            return 0;
        level = *destination;
    }
    return (level & button.andMask) == button.downValue ? 1 : 0;
}

std::uint32_t GpioPoller::PollBtn1GpioThread() {
    return RunDetector(btn1_);
}

std::uint32_t GpioPoller::PollBtn2GpioThread() {
    return RunDetector(btn2_);
}

std::uint32_t GpioPoller::RunDetector(const Button& button) {
    DetectorState state = kIdle;
    std::uint32_t armedAt = 0;
    while (exitGpioThreads_.load() == 0) {
        os::Message message;
        if (os_.messages.PeekMessage(message)) {
            os_.messages.TranslateMessage(message);
            os_.messages.DispatchMessage(message);
        }
        bool waitedForArming = false;
        std::uint32_t pauseMs = kReadIntervalMs;
        switch (state) {
            case kIdle:
                if (button.arming.Wait(os::kInfinite) == os::WaitResult::kSignaled) {
                    button.arming.Reset();
                    armedAt = os_.clock.GetTickCount();
                    state = kArmed;
                    waitedForArming = true;
                }
                break;
            case kArmed:
                if (!IsGpioDown(button)) {
                    Release(button);
                    state = kIdle;
                    break;
                }
                // Unsigned difference: right across the wrap of the tick count.
                if (const std::uint32_t downMs = os_.clock.GetTickCount() - armedAt;
                    downMs > kHoldTimeMs) {
                    button.longPress.store(1);
                    state = kHeld;
                } else {
                    // The last pause before the boundary is cut short, so that one read falls
                    // on its first millisecond: a hold is seen when it begins, not up to a
                    // read interval later, and a release just after it does not hide it.
                    pauseMs = std::min(pauseMs, kHoldTimeMs + 1 - downMs);
                }
                break;
            case kHeld:
                if (!IsGpioDown(button)) {
                    Release(button);
                    state = kIdle;
                }
                break;
        }
        if (!waitedForArming)
            PauseBetweenReads(pauseMs);
    }
    return 0;
}

void GpioPoller::Release(const Button& button) {
    button.longPress.store(0);
    // An arming signal that came in while the button was down belongs to this press.
    button.arming.Reset();
}

void GpioPoller::PauseBetweenReads(std::uint32_t milliseconds) {
    // Reading the level byte back to back would keep a core busy for as long as the button is
    // down, each read being a driver request. A hold is measured in hundreds of milliseconds, so
    // a short wait between reads costs no precision; the wait also ends when a message arrives,
    // so the thread's queue keeps moving. A failed wait for arming lands here too and is not
    // retried at once. The pause is never 0 ms, so the thread never spins.
    os_.messages.MsgWaitForEvents(std::span<os::IEvent* const>{}, milliseconds);
}

int GpioPoller::StartThreads() {
    int started = 1;
    for (auto body : {&GpioPoller::PollBtn1GpioThread, &GpioPoller::PollBtn2GpioThread}) {
        os::Result<std::unique_ptr<os::IThread>> thread =
            os_.sync.StartThread([this, body] { return (this->*body)(); });
        if (thread.ok()) {
            threads_.push_back(std::move(thread.value));
        } else {
            started = 0;
        }
    }
    return started;
}

void GpioPoller::StopThreads() {
    RequestExit();
    ArmBtn1();
    ArmBtn2();
    for (auto& thread : threads_)
        thread->Wait(os::kInfinite);
    threads_.clear();
}

}  // namespace kelvra
