#pragma once
// PLACEHOLDER for the main dialog until the controller lands. Its initialisation does only the
// hardware steps that exist so far, in their places of the real order: the processor vendor,
// the GPIO and EC settings, and the I/O driver. Then it runs the modal message loop, so that the
// start-up around it can run and end as it will with the real dialog.
#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class CKelvraDlg {
  public:
    CKelvraDlg(os::Os& os, ControllerState& state);

    // Initialises, then runs the calling thread's message loop until the quit message; returns
    // its exit code.
    int DoModal();

  private:
    void OnInitDialog();

    os::Os& os_;
    ControllerState& state_;
};

}  // namespace kelvra
