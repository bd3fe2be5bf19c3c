// What a peripheral of the simulated handheld is to the register router:
// one read and one write entry of the same shape for every part, and the
// table of register pages that says which part answers which address
// (registers.cpp). Each part's entries sit in its own file.
#ifndef ZORPA_SIM_DEVICE_PERIPHERAL_H
#define ZORPA_SIM_DEVICE_PERIPHERAL_H

#include <cstdint>
#include <string>

namespace sim {

class Device;

// One register access as a peripheral sees it.
struct RegisterAccess {
    uint32_t offset; // from the base of the peripheral's page
    int width;       // 16 or 32 bits
    uint32_t value;  // a write's value; a read leaves what it read here
    // Why the access is refused, when there is more to say than the address.
    std::string detail;
};

// A part behind a register page. Each entry returns false for an access the
// part does not model, and the device then faults naming it; the device is
// the handheld the part sits in, for what the access does beyond the part.
struct Peripheral {
    bool (*read)(Device& device, RegisterAccess& access);
    bool (*write)(Device& device, RegisterAccess& access);
};

// A page of the register map: [base, base + size) answered by `peripheral`.
struct RegisterPage {
    uint32_t base;
    uint32_t size;
    const Peripheral* peripheral;
};

// The parts, each defined in its own file.
extern const Peripheral SYSTEM_CONTROL;       // system_control.cpp, 0x900A0000
extern const Peripheral CLOCK_CONTROL;        // clock_controller.cpp, 0x900B0000
extern const Peripheral TIMER_BLOCK;          // timers.cpp, 0x900D0000
extern const Peripheral KEYPAD;               // keypad.cpp, 0x900E0000
extern const Peripheral LCD_CONTROLLER;       // lcd.cpp, 0xC0000000
extern const Peripheral INTERRUPT_CONTROLLER; // interrupts.cpp, 0xDC000000

// The page holding `address`, or null where no part is mapped.
const RegisterPage* registerPageOf(uint32_t address);

} // namespace sim

#endif
