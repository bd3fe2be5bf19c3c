// A hostile program for the native engine: a module with the native
// program's entry that calls one service for ever and never reads a key,
// draws a frame or writes a file. ZORPA_HOSTILE_LOOP names the service:
// "print", "alloc" (1-byte blocks) or "hwtype".
#include "sim/device/bus.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A print with no arguments.
class NoArgs : public sim::PrintArgs {
  public:
    int32_t nextInt() override { return 0; }
    const char* nextString() override { return ""; }
};

} // namespace

extern "C" int zorpaNativeRun(sim::Bus* bus, int, char**) {
    const char* loop = getenv("ZORPA_HOSTILE_LOOP");
    NoArgs args;
    while (!bus->halted()) {
        if (loop != nullptr && strcmp(loop, "print") == 0) {
            bus->printText("again\n", args);
        } else if (loop != nullptr && strcmp(loop, "alloc") == 0) {
            bus->allocMem(1);
        } else {
            bus->askHwType();
        }
    }
    return -0x7fff; // halted, as the native program's entry says it
}
