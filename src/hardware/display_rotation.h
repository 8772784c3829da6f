#pragma once
// Turns the display to the orientation the firmware asks for (the EC's orientation register:
// 0 default, 1 = 90, 2 = 180, 3 = 270 degrees; the same numbers the display settings use).
#include <cstdint>

#include "os/os.h"

namespace kelvra {

// Turns the first adapter whose first monitor is active and not mirroring. 0 only when such a
// display with a readable mode exists and `orientation` is not 0-3; 1 in every other case,
// whether the display turned or not (the trace tells).
int ChangeDisplaySetting(os::Os& os, std::uint32_t orientation);

}  // namespace kelvra
