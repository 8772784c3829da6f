#include "app/kelvra_process.h"

#include "app/kelvra_app.h"
#include "controller/controller_state.h"

namespace kelvra {

std::uint32_t RunKelvraProcess(os::Os& os, const std::function<void(ControllerState&)>& onLoaded) {
    // The load-time objects live until the application object is done with them, and are
    // destroyed in the reverse order of their construction.
    ControllerState state(os);
    if (onLoaded)
        onLoaded(state);
    CKelvraApp theApp(os, state);
    theApp.InitInstance();
    return theApp.ExitCode();
}

}  // namespace kelvra
