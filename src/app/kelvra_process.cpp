#include "app/kelvra_process.h"

#include "app/ini_file.h"
#include "app/kelvra_app.h"
#include "app/run_mode.h"
#include "app/settings_file_source.h"
#include "hardware/created_services.h"
#include "hardware/io_driver.h"
#include "os/program.h"

namespace kelvra {

std::uint32_t RunKelvraProcess(os::Os& os, const DialogObserver& observer) {
    // The removal of the product: the driver services Kelvra created go, nothing else runs.
    // Exit code 1 when a service Kelvra created stays.
    if (IsUninstallCommand(os.process.GetCommandLine())) {
        const std::vector<std::wstring> services = IoDriver::AllServiceNames();
        return RemoveServicesCreatedByKelvra(os, services) == 0 ? 0 : 1;
    }

    // The load-time objects live until the application object is done with them, and are
    // destroyed in the reverse order of their construction.
    // The I/O driver: its one open device is closed when the process ends; the driver service
    // stays installed.
    IoDriver ioDriver(os);
    // Settings.ini next to the executable; its path is fixed at this moment.
    const IniFile settingsFile(os.process, os.profile);
    const SettingsFileSource settings(settingsFile);
    KelvraApplication theApp(os, settings, ioDriver, observer);
    theApp.InitInstance();
    return theApp.ExitCode();
}

}  // namespace kelvra

namespace kelvra::os {

std::uint32_t RunProgram(Os& os) {
    return RunKelvraProcess(os);
}

}  // namespace kelvra::os
