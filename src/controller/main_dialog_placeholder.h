#pragma once
// PLACEHOLDER for the main dialog until the controller lands: it only runs the modal message
// loop, so that the start-up around it can run and end as it will with the real dialog. It
// initialises nothing and handles no message.
#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class CKelvraDlg {
  public:
    CKelvraDlg(os::Os& os, ControllerState& state);

    // Runs the calling thread's message loop until the quit message; returns its exit code.
    int DoModal();

  private:
    os::Os& os_;
    [[maybe_unused]] ControllerState& state_;  // the real dialog works on it
};

}  // namespace kelvra
