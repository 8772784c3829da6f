#pragma once
// kelvra-sim --serve: the simulated panel in real time behind one page and a small HTTP API.
//   GET  /, /page.css, /page.js       the page, compiled into the program
//   GET  /api/state                   what the page shows, as JSON
//   GET  /api/wait?generation=G&output=N   returns once either differs (or after 20 s)
//   GET  /api/output?from=N           the trace and answers from offset N
//   GET  /api/screen                  the screen as the compositor draws it now, as runs of
//                                     pixels (screen_runs.h)
//   GET  /api/recording.kss           the recorded scenario
//   POST /api/command {"line": L}     runs one scenario command: {"answers": [...]} or
//                                     {"error": TEXT} with status 400
#include <istream>
#include <ostream>

#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

// Serves until SIGINT or SIGTERM; the exit code as RunKelvraSim's.
int ServePanel(const SimOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kelvra::simrun
