// What a program running on the simulated handheld can reach: the
// hardware registers, the handheld's memory and the operating system's and
// launcher's services.
//
// The device model implements it once. Two callers use it:
//   - platform/host, when the program's own sources are built for the host
//     (the native engine), passing host pointers straight through;
//   - the ARM engine's `swi` dispatcher, which turns the emulated program's
//     registers and addresses into the same calls.
//
// Only <stdint.h> and <stddef.h> are included: platform/host must not pull
// C++ library headers into the program's namespace.
#ifndef ZORPA_SIM_DEVICE_BUS_H
#define ZORPA_SIM_DEVICE_BUS_H

#include <stddef.h>
#include <stdint.h>

namespace sim {

// Supplies the variable arguments of a formatted print, one at a time.
class PrintArgs {
  public:
    virtual ~PrintArgs() = default;
    virtual int32_t nextInt() = 0;
    // A string argument, as a host pointer; null if the address is bad.
    virtual const char* nextString() = 0;
};

// The services, by `swi` number; what each takes and does is in the
// device's table of services (service_table.cpp).
enum Service : uint32_t {
    SVC_OPEN_FILE = 0x00,
    SVC_READ_FILE = 0x01,
    SVC_WRITE_FILE = 0x02,
    SVC_CLOSE_FILE = 0x03,
    SVC_ALLOC = 0x05,
    SVC_RELEASE = 0x06,
    SVC_FILL = 0x07,
    SVC_COPY = 0x08,
    SVC_PRINT = 0x0a,
    SVC_PRINT_INTO = 0x0b,
    SVC_INTERRUPTS = 0x0e,
    SVC_MAKE_DIR = 0x0f,
    SVC_REMOVE_DIR = 0x10,
    SVC_COPY_STR = 0x1b,
    SVC_LEN_STR = 0x1d,
    SVC_APPEND_STR = 0x43,
    SVC_DELETE_FILE = 0x46,
    SVC_READ_TOUCHPAD = 0x4b,
    SVC_WRITE_TOUCHPAD = 0x4c,
    // The launcher's own services (flag 0x200000).
    SVC_HW_TYPE = 0x200002,
    SVC_STARTUP = 0x200003,
    SVC_REVISION = 0x200006,
    SVC_SUBTYPE = 0x200009,
    SVC_LCD_TYPE = 0x20000e, // from revision 2004 on
    // An OS variable (flag 0x800000): its address in r0, no call.
    SVC_KEYPAD_TYPE = 0x80003b,
};

// The arguments of one service call as the engine making it holds them:
// raw words (handheld addresses under the ARM engine, host pointers under
// the native engine), and the memory they name, which the engine checks.
// Every accessor that fails has faulted the program already.
class ServiceArgs {
  public:
    virtual ~ServiceArgs() = default;
    // Argument `index` (0..3) as passed.
    virtual uintptr_t word(int index) = 0;
    // `length` bytes of memory at argument `index`; null when they are not
    // the program's. `what` names the argument in the fault.
    virtual uint8_t* bytes(int index, uint64_t length, const char* what) = 0;
    // The NUL-terminated text at argument `index`; null when it is not
    // wholly the program's.
    virtual const char* text(int index, const char* what) = 0;
    // Memory at argument `index` to write a text into: at most `most`
    // bytes, as many as the program owns there (in `room`); null if none.
    virtual uint8_t* room(int index, uint32_t most, uint32_t& room, const char* what) = 0;
    // The variable arguments that follow the first `fixed` ones.
    virtual PrintArgs& rest(int fixed) = 0;
    // The service's result, for the services that have one.
    virtual void result(uintptr_t value) = 0;
};

class Bus {
  public:
    virtual ~Bus() = default;

    // True when the launcher's Zehn loader placed the program (it applied
    // the header's relocation), false for the plain loader: what the
    // handheld's start-up code learns from its own image (start.S).
    virtual bool placedByZehn() = 0;

    // Register and memory access at handheld addresses. Anything the model
    // does not know is a fault (the program is stopped, see halted()).
    virtual uint32_t read32(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;

    // Host pointer to `length` bytes of handheld memory at `address`, or null
    // (and a fault) when that range is not memory of the handheld.
    virtual uint8_t* hostPointer(uint32_t address, uint32_t length) = 0;
    // Handheld address of a host pointer into handheld memory; 0 if it is not.
    virtual uint32_t handheldAddress(const void* pointer) = 0;

    // The service `number` with its arguments. False when the call did not
    // take place: the number is not a service, or an argument was refused
    // (the program has faulted).
    virtual bool service(uint32_t number, ServiceArgs& args) = 0;
    virtual void idle() = 0; // wait-for-interrupt
    // Work the program's host build did in one platform call that the
    // handheld does in `instructions` of its own (the self-check's memory
    // sum and kernel): the handheld's time for them passes. Not an action;
    // an engine that runs the handheld's own instructions never calls it.
    virtual void workDone(uint64_t instructions) = 0;

    // True once the program must stop where it is: the handheld froze, was
    // reset or switched off, or the program faulted. The caller unwinds the
    // program at once and never calls the bus again for this boot.
    virtual bool halted() = 0;
};

} // namespace sim

#endif
