// The host side of the platform layer: the program's platform calls go to
// the device model through a sim::Bus.
#ifndef ZORPA_PLATFORM_HOST_HOST_H
#define ZORPA_PLATFORM_HOST_HOST_H

#include "sim/device/bus.h"

// Sends the program's platform calls to `bus` (null detaches).
void hostAttach(sim::Bus* bus);

// Tells the attached device that the host build just did work the handheld
// does in `instructions` of its own (sim::Bus::workDone); with no device
// attached (a test of the sum alone) it goes to none.
void hostWorkDone(uint64_t instructions);

// Forgets the platform layer's cached launcher answers (hardware type,
// keypad, known handheld), as a fresh start of the program has them: a test
// process runs the program's functions on one device after another.
void hostResetCaches();

extern "C" {
// Entry of the native engine's program module: runs the program's entry
// zorpaStart(argc, argv) on `bus` and returns its result. When the device
// halts the program (freeze, reset, fault) the call unwinds at once and
// returns HOST_HALTED.
__attribute__((visibility("default"))) int zorpaNativeRun(sim::Bus* bus, int argc, char** argv);
}
const int HOST_HALTED = -0x7fff;

#endif
