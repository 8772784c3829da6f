#pragma once
// The GPIO level bytes of the Btn1 and Btn2 buttons, and one hold detector thread per button.
// Once its arming event is signalled, a detector follows the button's level and marks the button
// as held when it stays down for more than 700 ms; at the release it clears the mark and waits to
// be armed again.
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
    // `settings` are the controller state's [GPIO] values, the events its g_evGpioBtn1 and
    // g_evGpioBtn2 (auto-reset) and `exitGpioThreads` the dialog's m_bExitGpioThreads; all must
    // outlive this object.
    GpioPoller(os::Os& os, IoDriver& io, const GpioSettings& settings, os::IEvent& evGpioBtn1,
               os::IEvent& evGpioBtn2, std::atomic<int>& exitGpioThreads);
    // Stops the detectors if they still run, then frees the copy destination.
    ~GpioPoller();
    GpioPoller(const GpioPoller&) = delete;
    GpioPoller& operator=(const GpioPoller&) = delete;

    // 1 when the button's byte was read and its masked bits equal the down value; 0 when the
    // button is up or the byte could not be read.
    int IsBtn1GpioDown();
    int IsBtn2GpioDown();

    // The detector thread bodies; each returns 0 once the exit request is seen.
    std::uint32_t Thread_PollBtn1Gpio();
    std::uint32_t Thread_PollBtn2Gpio();

    // Starts both detectors as worker threads; 1 when both run.
    int StartThreads();
    // Sets the exit request, signals both arming events (an idle detector waits on its event
    // without time limit) and waits until both detectors have ended.
    void StopThreads();

    // 1 while the button has been held down for more than 700 ms. Each detector writes its own.
    std::atomic<int> g_bBtn1LongPress{0};
    std::atomic<int> g_bBtn2LongPress{0};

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
    void PauseBetweenReads();

    os::Os& os_;
    IoDriver& io_;
    std::atomic<int>& m_bExitGpioThreads;
    const Button btn1_;
    const Button btn2_;
    // Where the memory-map driver stores the copied bytes: one byte per button, so the two
    // detectors never share it, and below 4 GiB, as the driver takes a 32-bit address.
    std::uint8_t* destination_;
    std::vector<std::unique_ptr<os::IThread>> threads_;
};

}  // namespace kelvra
