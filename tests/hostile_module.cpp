// A hostile program for the native engine: a module with the native
// program's entry that calls one service for ever and never reads a key,
// draws a frame or writes a file. ZORPA_HOSTILE_LOOP names the service:
// "print", "alloc" (1-byte blocks) or "hwtype".
#include "sim/device/bus.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The arguments of one call: the number 1 (a 1-byte block), the text
// "again", no more.
class LoopArgs : public sim::ServiceArgs, public sim::PrintArgs {
  public:
    uintptr_t word(int) override { return 1; }
    uint8_t* bytes(int, uint64_t, const char*) override { return nullptr; }
    const char* text(int, const char*) override { return "again\n"; }
    uint8_t* room(int, uint32_t, uint32_t& room, const char*) override {
        room = 0;
        return nullptr;
    }
    sim::PrintArgs& rest(int) override { return *this; }
    void result(uintptr_t) override {}
    int32_t nextInt() override { return 0; }
    const char* nextString() override { return ""; }
};

} // namespace

extern "C" int zorpaNativeRun(sim::Bus* bus, int, char**) {
    const char* loop = getenv("ZORPA_HOSTILE_LOOP");
    uint32_t number = sim::SVC_HW_TYPE;
    if (loop != nullptr && strcmp(loop, "print") == 0) {
        number = sim::SVC_PRINT;
    } else if (loop != nullptr && strcmp(loop, "alloc") == 0) {
        number = sim::SVC_ALLOC;
    }
    LoopArgs args;
    while (!bus->halted()) {
        bus->service(number, args);
    }
    return -0x7fff; // halted, as the native program's entry says it
}
