// The handheld as the simulator sees it: every service number and register
// address the device model and the engines know, each defined once here
// (docs/handheld.md). The program's own side keeps its addresses in
// platform/platform.h; these are the simulator's, checked against the same
// facts.
#ifndef ZORPA_SIM_DEVICE_HANDHELD_MAP_H
#define ZORPA_SIM_DEVICE_HANDHELD_MAP_H

#include <cstdint>
#include <string>

namespace sim {
namespace hw {

// ---- Services, by `swi` number ----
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
    SVC_SUBTYPE = 0x200009,
    // An OS variable (flag 0x800000): its address in r0, no call.
    SVC_KEYPAD_TYPE = 0x80003b,
};

// The service's name as the trace and fault reports print it; empty for a
// number the launcher does not have.
std::string serviceName(uint32_t number);

// ---- Memory ----
const uint32_t SDRAM_BASE = 0x10000000u;
const uint32_t SRAM_BASE = 0xA4000000u;
const uint32_t SRAM_MIRROR = 0x00000000u; // SRAM again, at the exception vectors

// ---- Registers ----
const uint32_t MODEL_ID = 0x900A0000u;       // which handheld this is
const uint32_t RESET = 0x900A0008u;          // write 2: reset
const uint32_t TIMER_ACK_GREY = 0x900A0020u; // grey-scale: write 1, acknowledge timer 0x900D0000
const uint32_t CLOCK_PAGE = 0x900B0000u;  // the clock controller's page (a converter on the CX II)
const uint32_t CLOCK = 0x900B0000u;       // the clock configuration word
const uint32_t CLOCK_APPLY = 0x900B000Cu; // write 4: put the word in force
const uint32_t CLOCK_IN_FORCE = 0x900B0024u;
const uint32_t ON_KEY = 0x900B0028u;      // bit 4 reads 0 while ON is pressed
const uint32_t TIMER = 0x900D0000u;       // the 32768 Hz timer the OS and `sleep` use
const uint32_t KEYPAD_ROW0 = 0x900E0010u; // rows at +2r, r = 0..7
const uint32_t LCD = 0xC0000000u;         // the LCD controller's registers
const uint32_t LCD_FRAME = 0xC0000010u;   // address of the frame shown
const uint32_t INTC = 0xDC000000u;        // interrupt controller
const uint32_t CX2_POWER = 0x90140000u;   // the CX II's power controller (clocks at +0x30)

// Interrupt lines.
const uint32_t IRQ_CLOCK = 1u << 15; // a clock word put in force
const uint32_t IRQ_TIMER = 1u << 19; // timer 0x900D0000

// CPSR bits as the interrupt-control service passes them.
const int32_t CPSR_IRQ_MASK = 0x80;
const int32_t CPSR_FIQ_MASK = 0x40;

// `hex(0x1234)` = "0x00001234": the one way reports print a word.
std::string hex(uint32_t value);

} // namespace hw
} // namespace sim

#endif
