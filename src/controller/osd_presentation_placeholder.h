#pragma once
// PLACEHOLDER for the OSD presentation control until the on-screen display lands: it reads the
// [OSDUI] settings and creates the two OSD windows hidden, as the real initialisation does, so
// that the main dialog's initialisation and teardown run their whole course; a press is traced
// and, from Windows 8 on, button 3 switches the monitor power. There is no fade thread yet and
// nothing is ever shown.
#include <cstdint>

#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class COsdPresentation {
  public:
    COsdPresentation(os::Os& os, ControllerState& state);

    // FALSE with g_strOsdInitError set when an OSD window cannot be created; nothing of the OSD
    // exists then.
    int OSDUI_Init();
    // One press of OSD button 1, 2 or 3, on the dialog's thread.
    void OnOsdButtonClicked(std::int32_t button);
    // The teardown's part: waits for the fade thread, once it has been asked to end, and
    // deletes both windows.
    void WaitForFadeThread();
    void DeleteWindows();

  private:
    os::Os& os_;
    ControllerState& state_;
    os::WindowHandle selectWnd_ = 0;
    os::WindowHandle upDnWnd_ = 0;
};

}  // namespace kelvra
