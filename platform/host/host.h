// The host side of the platform layer: the program's platform calls go to
// the device model through a sim::Bus.
#ifndef ZORPA_PLATFORM_HOST_HOST_H
#define ZORPA_PLATFORM_HOST_HOST_H

#include "sim/device/bus.h"

// Sends the program's platform calls to `bus` (null detaches).
void hostAttach(sim::Bus* bus);

extern "C" {
// Entry of the native engine's program module: runs startCheck(argc, argv)
// and then, unless the check stopped the program, main(argc, argv) on `bus`,
// and returns main's result (0 when main did not run). When the device halts the program (freeze,
// reset, fault) the call unwinds at once and returns HOST_HALTED.
__attribute__((visibility("default"))) int zorpaNativeRun(sim::Bus* bus, int argc, char** argv);
}
const int HOST_HALTED = -0x7fff;

#endif
