// The desktop window as a front end of the session: what zorpa-sim calls
// when it opens a window instead of running a script.
#ifndef ZORPA_SIM_WINDOW_WINDOW_H
#define ZORPA_SIM_WINDOW_WINDOW_H

#include "sim/session/options.h"
#include "sim/session/session.h"

namespace sim {

// True when a window can be opened (a display is there).
bool windowAvailable();
// Runs the session in a window until the user closes it; returns the exit code.
int runWindow(Session& session, const Options& options);

} // namespace sim

#endif
