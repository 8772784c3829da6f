#pragma once
// The keyboard emulation of the OSD buttons: while it is on, a worker thread looks at the left
// Shift, Ctrl and Alt keys every 100 ms and broadcasts "KELVRA_OSDUI" with button 1, 2 or 3 for
// each key that is down, so that every instance on the desktop takes it as a press.
#include <cstdint>
#include <memory>

#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class CEmulation {
  public:
    CEmulation(os::Os& os, ControllerState& state);
    // Stops the thread if it still runs.
    ~CEmulation();
    CEmulation(const CEmulation&) = delete;
    CEmulation& operator=(const CEmulation&) = delete;

    // Starts the thread; true when it runs.
    bool Start();
    // Asks the thread to stop and waits until it has ended, so that a start right after it never
    // leaves two threads running.
    void Stop();
    bool running() const { return thread_ != nullptr; }

    // The thread body: `msgOsdUi` points to the id of "KELVRA_OSDUI". Ends with 0.
    std::uint32_t EmulationThread(const std::uint32_t* msgOsdUi);

  private:
    os::Os& os_;
    ControllerState& state_;
    std::unique_ptr<os::IThread> thread_;
};

}  // namespace kelvra
