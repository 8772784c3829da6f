#pragma once
// The diagnostic trace: every step and every failure goes to the debugger output channel as one
// formatted text. Callers write their own prefix and line end; nothing is added.
#include "base/format_text.h"
#include "os/debug_output.h"

namespace kelvra {

template <typename... Args>
void Trace(os::IDebugOutput& channel, FormatFor<Args...> format, const Args&... args) {
    channel.OutputDebugString(Format<Args...>(format, args...));
}

// Traces only when the object's trace switch (`traceSwitch`) is on; when it is off nothing
// is formatted.
template <typename Object, typename... Args>
void TraceIfOn(const Object& object, os::IDebugOutput& channel, FormatFor<Args...> format,
               const Args&... args) {
    if (object.traceSwitch == 0)
        return;
    Trace<Args...>(channel, format, args...);
}

}  // namespace kelvra
