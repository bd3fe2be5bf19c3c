// The command line as a front end of the session: a script read and checked
// whole, then run command by command, with --trace telling what happens.
#ifndef ZORPA_SIM_CLI_HEADLESS_H
#define ZORPA_SIM_CLI_HEADLESS_H

#include "sim/session/options.h"
#include "sim/session/script.h"
#include "sim/session/session.h"

#include <functional>
#include <string>
#include <vector>

namespace sim {

// The commands of --script (a file, or "-" for standard input), every line
// checked before anything runs. Throws InputError naming the line.
std::vector<Command> readScript(const std::string& script);

// Runs `commands` on the session, or, with none, the file browser's launch;
// with --trace each line told goes to `trace` as it happens. A command that
// cannot be done throws InputError naming its line.
void runHeadless(Session& session, const Options& options, const std::vector<Command>& commands,
                 const std::function<void(const std::string&)>& trace);

} // namespace sim

#endif
