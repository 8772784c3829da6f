// expect: cannot be formatted
#include "base/trace.h"

void Use(kelvra::os::IDebugOutput& out) {
    kelvra::Trace(out, L"Kelvra: %s\n", "narrow");
}
