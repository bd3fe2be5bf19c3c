// The call of the native program's entry, shared by both ways of linking it.
#ifndef ZORPA_SIM_ENGINES_NATIVE_RUN_H
#define ZORPA_SIM_ENGINES_NATIVE_RUN_H

#include "sim/device/device.h"

#include <string>
#include <vector>

namespace sim {

// zorpaNativeRun of platform/host/host.cpp.
using NativeRunFunction = int (*)(Bus*, int, char**);

// Runs the program's entry on the device with `argv`, and ends the boot with
// what main returned (nothing when the program was halted).
void runNative(NativeRunFunction run, Device& device, const std::vector<std::string>& argv);

} // namespace sim

#endif
