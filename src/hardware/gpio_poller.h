#pragma once
// The GPIO level bytes of the Btn1 and Btn2 buttons, and one hold detector thread per button.
// Once armed, a detector follows the button's level and marks the button as held when it stays
// down for more than 700 ms; at the release it clears the mark and waits to be armed again. The
// poller owns what only its detectors use: their arming events and their exit request.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/gpio_settings.h"
#include "hardware/io_driver.h"
#include "os/os.h"

namespace kelvra {

class GpioPoller {
  public:
    // `settings` are the controller's [GPIO] values; they and `io` must outlive this object.
    GpioPoller(os::Os& os, IoDriver& io, const GpioSettings& settings);
    // Stops the detectors if they still run, then frees the copy destination.
    ~GpioPoller();
    GpioPoller(const GpioPoller&) = delete;
    GpioPoller& operator=(const GpioPoller&) = delete;

    // 1 when the button's byte was read and its masked bits equal the down value; 0 when the
    // button is up or the byte could not be read.
    int IsBtn1GpioDown();
    int IsBtn2GpioDown();

    // The detector thread bodies; each returns 0 once the exit request is seen.
    std::uint32_t PollBtn1GpioThread();
    std::uint32_t PollBtn2GpioThread();

    // Starts both detectors as worker threads; 1 when both run.
    int StartThreads();
    // Arms the button's detector: from now on it follows the button's level. An arming that
    // comes in while the detector is already armed or held is dropped at the release.
    void ArmBtn1() { btn1ArmEvent_->Set(); }
    void ArmBtn2() { btn2ArmEvent_->Set(); }
    // Asks the detectors to end; an armed or held one leaves at its next pass, an idle one only
    // once it is armed.
    void RequestExit() { exitGpioThreads_.store(1); }
    // Sets the exit request, arms both detectors (an idle detector waits for its arming without
    // time limit) and waits until both detectors have ended.
    void StopThreads();

    // 1 while the button has been held down for more than 700 ms. Each detector writes its own.
    std::atomic<int> btn1LongPress{0};
    std::atomic<int> btn2LongPress{0};

  private:
    struct Button {
        std::uint32_t gpioAddr;
        std::uint8_t andMask;
        std::uint8_t downValue;
        std::size_t destinationSlot;  // this button's byte of the copy destination
        os::IEvent& arming;
        std::atomic<int>& longPress;
    };

    int IsGpioDown(const Button& button);
    std::uint32_t RunDetector(const Button& button);
    void Release(const Button& button);
    void PauseBetweenReads(std::uint32_t milliseconds);

    os::Os& os_;
    IoDriver& io_;
    // Arm the detectors (auto-reset, not signalled).
    const std::unique_ptr<os::IEvent> btn1ArmEvent_;
    const std::unique_ptr<os::IEvent> btn2ArmEvent_;
    std::atomic<int> exitGpioThreads_{0};
    const Button btn1_;
    const Button btn2_;
    // Where the memory-map driver stores the copied bytes: one byte per button, so the two
    // detectors never share it, and below 4 GiB, as the driver takes a 32-bit address.
    std::uint8_t* destination_;
    std::vector<std::unique_ptr<os::IThread>> threads_;
};

}  // namespace kelvra
