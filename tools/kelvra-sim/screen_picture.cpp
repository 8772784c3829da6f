/*
 * Checks the primary display's pixel count before asking the machine to compose, so an oversized
 * screen ends as a ScriptError before any picture is made.
 */
#include "kelvra-sim/screen_picture.h"

#include <string>

#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

std::shared_ptr<sim::CairoSurface> ComposeScreenPicture(ScenarioContext& context) {
    const std::optional<os::DisplayMode> mode = context.machine().displays().PrimaryMode();
    // Without a primary mode the check is skipped. The bound is inclusive: 4096 x 4096 passes,
    // 4097 x 4096 throws.
    if (mode && std::uint64_t{mode->pelsWidth} * mode->pelsHeight > kMostPicturePixels) {
        throw ScriptError("the screen of " + std::to_string(mode->pelsWidth) + "x" +
                          std::to_string(mode->pelsHeight) +
                          " is larger than a picture can be (at most " +
                          std::to_string(kMostPicturePixels) + " pixels)");
    }
    return context.machine().graphics().ComposeScreen();
}

}  // namespace kelvra::simrun
