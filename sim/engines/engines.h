// Choosing the engine and the front end for zorpa-sim.
#ifndef ZORPA_SIM_ENGINES_H
#define ZORPA_SIM_ENGINES_H

#include "sim/cli/options.h"
#include "sim/engines/session.h"

#include <memory>

namespace sim {

// The ARM engine for --program FILE, else the native engine. Throws
// InputError for a program file that cannot be run.
std::unique_ptr<Engine> makeEngine(const Options& options);

// Writes a file on the host for `what` (an option or a command), whole.
// Throws SetupError naming the path and the reason when it cannot.
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes,
                   const std::string& what);

// True when a window can be opened (a display is there).
bool windowAvailable();
// Runs the session in a window until the user closes it; returns the exit code.
int runWindow(Session& session, const Options& options);

} // namespace sim

#endif
