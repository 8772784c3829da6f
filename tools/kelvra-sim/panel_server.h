#pragma once
// kelvra-sim --serve: the simulated panel in real time behind one page and a small HTTP API.
//   GET  /, /page.css, /page.js       the page, compiled into the program
//   GET  /api/state                   what the page shows, as JSON
//   GET  /api/wait?generation=G&output=N   returns once either differs (or after 20 s)
//   GET  /api/output?from=N           the trace and answers from offset N
//   GET  /api/screen                  the screen as the compositor draws it now, as runs of
//                                     pixels (screen_runs.h); {"error": TEXT} with status 413
//                                     for a screen larger than a picture (screen_picture.h)
//   GET  /api/recording.kss           the recorded scenario (panel_recording.h)
//   POST /api/command {"line": L}     runs one scenario command: {"answers": [...]} or
//                                     {"error": TEXT} with status 400
// The requests a page of another site could send are refused (serve_guard.h), a body larger
// than kMaxRequestBody with 413 however it is framed, and every connection's waits and head are
// bounded (served_connection.h).
#include <istream>
#include <ostream>

#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

// Serves until SIGINT or SIGTERM, which end it within a second whatever the clients and the
// commands under way do; the exit code as RunKelvraSim's.
int ServePanel(const SimOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kelvra::simrun
