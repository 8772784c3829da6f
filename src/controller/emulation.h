#pragma once
// The keyboard emulation of the OSD buttons: while it is on, a worker thread looks at the left
// Shift, Ctrl and Alt keys every 100 ms and broadcasts "KELVRA_OSDUI" with button 1, 2 or 3 for
// each key that is down, so that every instance on the desktop takes it as a press.
#include <atomic>
#include <cstdint>
#include <memory>

#include "os/os.h"

namespace kelvra {

class KeyboardEmulation {
  public:
    // `osdUiMessage` is the id of "KELVRA_OSDUI".
    KeyboardEmulation(os::Os& os, std::uint32_t osdUiMessage);
    // Stops the thread if it still runs.
    ~KeyboardEmulation();
    KeyboardEmulation(const KeyboardEmulation&) = delete;
    KeyboardEmulation& operator=(const KeyboardEmulation&) = delete;

    // Starts the thread; true when it runs.
    bool Start();
    // Asks the thread to stop and waits until it has ended, so that a start right after it never
    // leaves two threads running.
    void Stop();
    bool running() const { return thread_ != nullptr; }

  private:
    // The thread body. Ends with 0.
    std::uint32_t EmulationThread();

    os::Os& os_;
    const std::uint32_t osdUiMessage_;
    // The thread's stop request.
    std::atomic<bool> stop_ = false;
    std::unique_ptr<os::IThread> thread_;
};

}  // namespace kelvra
