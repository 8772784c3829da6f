#pragma once
// One WMI event subscription per sink, run by a listener thread: the thread joins the
// multithreaded apartment, connects to the sink's namespace, wraps the sink in a stub of an
// unsecured apartment and starts the asynchronous event query, then sleeps until it is asked to
// stop, cancels the query and releases everything. The events themselves reach the sink on
// WMI's delivery threads, never on the listener thread.
#include <cstdint>

#include "os/os.h"
#include "platform/event_sink.h"

namespace kelvra {

// Subscribes the sink to `query` (empty if null) in "root\WMI" and waits until its listener
// reports. 1: listening. 0: not listening, `errorMessage` says why. While it waits, the calling
// thread's messages are dispatched, so a window's thread may call it.
int StartWmiEventListener(const wchar_t* query, EventSink* sink, os::WindowHandle window,
                          EventSinkCallback callback);

// Asks the sink's listener to end and returns once its status is back to 0 (at once for a
// listener still setting up after a timed-out start: it ends as soon as it sees the request) or
// no listener thread is left; gives up, traced, after a second. Dispatches the calling thread's
// messages while it waits.
void StopWmiEventListener(EventSink* sink);

// The listener thread's body for the sink's latest start; returns its final status, the
// thread's exit code.
std::uint32_t ListenToWmiEventThread(EventSink* sink);

}  // namespace kelvra
