#pragma once
// The composed screen as a picture, for a snapshot or the page. A display's sides count up to
// 32767 pixels, but a picture of such a screen would take gigabytes: a picture holds at most
// kMostPicturePixels, as many as a 4096 x 4096 screen.
#include <cstdint>
#include <memory>

#include "kelvra-sim/scenario_context.h"
#include "os/sim/machine/cairo_surface.h"

namespace kelvra::simrun {

inline constexpr std::uint64_t kMostPicturePixels = 4096 * 4096;

// The screen as the compositor draws it now; throws ScriptError for a larger screen.
std::shared_ptr<sim::CairoSurface> ComposeScreenPicture(ScenarioContext& context);

}  // namespace kelvra::simrun
