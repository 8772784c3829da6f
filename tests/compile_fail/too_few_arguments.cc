// expect: TooFewArgumentsForFormat
#include "base/trace.h"

void Use(kelvra::os::IDebugOutput& out) {
    // The second %d finds no argument: two conversions, one value.
    kelvra::Trace(out, L"%d of %d\n", 1);
}
