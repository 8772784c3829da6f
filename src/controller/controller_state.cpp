#include "controller/controller_state.h"

namespace kelvra {

ControllerState::ControllerState(os::Os& os)
    : ioDriver(os),
      g_evGpioBtn1(os.sync.CreateEvent(false, false)),
      g_evGpioBtn2(os.sync.CreateEvent(false, false)),
      g_evGpioBtn3(os.sync.CreateEvent(false, false)),
      g_strModuleDir(ModuleDirectoryOf(os.process.GetModuleFileName())),
      settingsFile(os.process, os.profile),
      g_evFade(os.sync.CreateEvent(false, false)) {}

}  // namespace kelvra
