/*
 * Creates the load-time objects, events and locks of one instance. The initialisers run in the
 * header's declaration order, so moving a member there changes when it is created.
 */
#include "controller/controller_state.h"

#include "base/module_directory.h"

namespace kelvra {

ControllerState::ControllerState(os::Os& os, const ISettingsSource& settings)
    : ioDriver(os),
      g_strModuleDir(ModuleDirectoryOf(os.process.GetModuleFileName())),
      settingsFile(settings),
      g_evFade(os.sync.CreateEvent(false, false)),
      g_wmiBriObj(os),
      m_AudioVolumeNotify(os),
      g_csMonitorPower(os.sync.CreateCriticalSection()),
      g_csEC(os.sync.CreateCriticalSection()),
      g_csVolNotify(os.sync.CreateCriticalSection()) {}

}  // namespace kelvra
