#pragma once
// PLACEHOLDER for the main dialog until the controller lands. Its initialisation does only the
// steps that exist so far, in their places of the real order: it takes itself off the task bar
// and out of sight, then the processor vendor, the GPIO and EC settings, and the I/O driver.
// It runs as the modal dialog of template 102, so that the start-up around it can run and end
// as it will with the real dialog; "Exit" ends it with IDOK.
#include <cstdint>

#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class CKelvraDlg {
  public:
    CKelvraDlg(os::Os& os, ControllerState& state);

    // Runs the dialog until it ends or the thread's quit message comes; returns the dialog's
    // result or the quit message's exit code.
    int DoModal();

  private:
    std::intptr_t DialogProc(os::WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam);
    void OnInitDialog(os::WindowHandle dialog);

    os::Os& os_;
    ControllerState& state_;
};

}  // namespace kelvra
