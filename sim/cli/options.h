// zorpa-sim's command line.
#ifndef ZORPA_SIM_CLI_OPTIONS_H
#define ZORPA_SIM_CLI_OPTIONS_H

#include "sim/device/device.h"
#include "sim/session/options.h"

#include <string>
#include <vector>

namespace sim {

// Parses the arguments (without the program name). Throws InputError with a
// one-line message naming the option.
Options parseOptions(const std::vector<std::string>& args);
// The --help text.
std::string helpText();
// Refuses an error kind the engine cannot make (memory and carry on the
// native engine), in one line.
void checkErrorEngine(const ErrorModel& errors, const Engine& engine);
// Refuses a store folder given with ".." or through a symbolic link.
void checkStoreFolder(const std::string& dir);

} // namespace sim

#endif
