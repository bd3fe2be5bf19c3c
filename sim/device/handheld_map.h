// The handheld as the simulator sees it: every memory and register address
// the device model and the engines know, each defined once here
// (docs/handheld.md; the service numbers are the bus's, in bus.h). The program's own side keeps its
// addresses in platform/platform.h; these are the simulator's, checked against the same facts.
#ifndef ZORPA_SIM_DEVICE_HANDHELD_MAP_H
#define ZORPA_SIM_DEVICE_HANDHELD_MAP_H

#include <cstdint>
#include <string>

namespace sim {
namespace hw {

// ---- Memory ----
const uint32_t SDRAM_BASE = 0x10000000u;
const uint32_t SDRAM_SIZE_SMALL = 32u << 20; // the grey-scale model and the CM
const uint32_t SDRAM_SIZE_COLOUR = 64u << 20;
const uint32_t SRAM_BASE = 0xA4000000u;
// Not published: the model has 256 KiB, enough for the grey-scale frame at +0x100.
const uint32_t SRAM_SIZE = 256u << 10;
const uint32_t SRAM_MIRROR = 0x00000000u; // SRAM again, at the exception vectors
// The simulator's choice: the launcher's data (argv strings, the keypad-type byte).
const uint32_t OS_DATA = SDRAM_BASE + 0x00001000u;
const uint32_t OS_DATA_SIZE = 0x1000u;
// The simulator's choice: the OS heap, from which the loader and the program allocate.
const uint32_t HEAP_BASE = SDRAM_BASE + 0x00400000u;
const uint32_t HEAP_SIZE = 16u << 20;
// The frame: the OS uses SRAM on the grey-scale model; any SDRAM address on
// the colour models (the simulator's is above the heap).
const uint32_t FRAME_GREY = SRAM_BASE + 0x100u;
const uint32_t FRAME_COLOUR = SDRAM_BASE + 0x01F00000u;
// The picture is 320 pixels wide and 240 tall on every model; the 240x320
// panel of the CX of hardware W holds it transposed when it runs natively.
const uint32_t SCREEN_WIDTH = 320u;
const uint32_t SCREEN_HEIGHT = 240u;
const uint32_t FRAME_BYTES_GREY = SCREEN_WIDTH * SCREEN_HEIGHT / 2u;
const uint32_t FRAME_BYTES_COLOUR = SCREEN_WIDTH * SCREEN_HEIGHT * 2u;

// ---- Registers ----
// The peripherals on the APB each answer a page of 64 KiB.
const uint32_t APB_PAGE_SIZE = 0x10000u;
const uint32_t SYSTEM_PAGE = 0x900A0000u;    // model id, reset, grey-scale timer status
const uint32_t MODEL_ID = 0x900A0000u;       // which handheld this is
const uint32_t RESET = 0x900A0008u;          // write 2: reset
const uint32_t TIMER_ACK_GREY = 0x900A0020u; // grey-scale: write 1, acknowledge timer 0x900D0000
const uint32_t CLOCK_PAGE = 0x900B0000u;  // the clock controller's page (a converter on the CX II)
const uint32_t CLOCK = 0x900B0000u;       // the clock configuration word
const uint32_t CLOCK_APPLY = 0x900B000Cu; // write 4: put the word in force
const uint32_t CLOCK_IN_FORCE = 0x900B0024u;
const uint32_t ON_KEY = 0x900B0028u; // bit 4 reads 0 while ON is pressed
const uint32_t TIMER = 0x900D0000u;  // the 32768 Hz timer the OS and `sleep` use
const uint32_t KEYPAD_PAGE = 0x900E0000u;
const uint32_t KEYPAD_ROW0 = 0x900E0010u; // rows at +2r, r = 0..7
const uint32_t KEYPAD_ROWS = 8;
const uint32_t LCD = 0xC0000000u; // the LCD controller's registers
const uint32_t LCD_SIZE = 0x1000u;
const uint32_t LCD_FRAME = 0xC0000010u; // address of the frame shown
const uint32_t INTC = 0xDC000000u;      // interrupt controller
const uint32_t INTC_SIZE = 0x1000u;
const uint32_t CX2_POWER = 0x90140000u; // the CX II's power controller (clocks at +0x30)

// Where the registers lie: the APB's peripherals in 0x900xxxxx, the LCD
// controller and the interrupt controller, lowest first. An engine hands
// every access in them to the device's register router (registers.cpp),
// which faults on an address no part of the model answers.
const uint32_t APB_BASE = 0x90000000u;
const uint32_t APB_SIZE = 0x00100000u;
struct RegisterSpace {
    uint32_t base;
    uint32_t size;
};
const RegisterSpace REGISTER_SPACES[] = {{APB_BASE, APB_SIZE}, {LCD, LCD_SIZE}, {INTC, INTC_SIZE}};

// What the CX II's analogue-to-digital converter reads at 0x900B0000 (firebird).
const uint32_t CX2_CONVERTER_READING = 0x6969u;
// ON key register: bit 4 set while the key is up.
const uint32_t ON_KEY_UP = 0x10u;
// The values the clock and reset registers act on.
const uint32_t CLOCK_APPLY_VALUE = 4;
const uint32_t RESET_VALUE = 2;
const uint32_t TIMER_ACK_VALUE = 1;

// Grey-scale timer 1 of a block: offsets and control bits.
const uint32_t GREY_TIMER_VALUE = 0x00;
const uint32_t GREY_TIMER_DIVIDER = 0x04; // ticks a count - 1
const uint32_t GREY_TIMER_CONTROL = 0x08;
const uint32_t GREY_TIMER_MODE = 0x07;      // bits 2-0
const uint32_t GREY_TIMER_COUNT_DOWN = 0x0; // count to 0 and stop
const uint32_t GREY_TIMER_FREE_RUN = 0x7;
const uint32_t GREY_TIMER_UP = 0x08;
const uint32_t GREY_TIMER_FREEZE = 0x10;
const uint32_t GREY_TIMER_COMPLETION = 0x18; // six completion values, +0x18-0x2C
// The OS's 100 Hz tick on 0x900D0000: value 32, divider 9, free run.
const uint32_t GREY_TIMER_OS_VALUE = 32;
const uint32_t GREY_TIMER_OS_DIVIDER = 9;

// SP804 timer 1 of a block (colour models): offsets and control bits.
const uint32_t SP804_LOAD = 0x00;
const uint32_t SP804_VALUE = 0x04;
const uint32_t SP804_CONTROL = 0x08;
const uint32_t SP804_INTCLR = 0x0C;
const uint32_t SP804_RIS = 0x10;
const uint32_t SP804_MIS = 0x14;
const uint32_t SP804_BGLOAD = 0x18;
const uint32_t SP804_ONE_SHOT = 0x01;
const uint32_t SP804_32BIT = 0x02;
const uint32_t SP804_PRESCALE = 0x0C; // bits 3-2: 1, 16, 256, reserved
const uint32_t SP804_INT_ENABLE = 0x20;
const uint32_t SP804_PERIODIC = 0x40;
const uint32_t SP804_ENABLE = 0x80;
// The OS's tick on 0x900D0000 as the model starts it: periodic, 32-bit,
// interrupt enabled, running, 329 ticks a period (about 100 Hz; the reload
// is ours, nothing public gives it).
const uint32_t SP804_OS_TICK_LOAD = 328;
const uint32_t SP804_OS_TICK_CONTROL =
    SP804_ENABLE | SP804_PERIODIC | SP804_INT_ENABLE | SP804_32BIT;

// Interrupt controller offsets: grey-scale model, and PL190 (colour models).
const uint32_t INTC_GREY_ENABLE_SET = 0x08; // reads the enabled lines
const uint32_t INTC_GREY_ENABLE_CLEAR = 0x0C;
const uint32_t INTC_GREY_ACK = 0x28; // read: the controller stops asserting
const uint32_t PL190_IRQ_STATUS = 0x00;
const uint32_t PL190_RAW_STATUS = 0x08;
const uint32_t PL190_ENABLE = 0x10;
const uint32_t PL190_ENABLE_CLEAR = 0x14;

// Interrupt lines.
const uint32_t IRQ_CLOCK = 1u << 15;  // power management: a clock word put in force
const uint32_t IRQ_KEYPAD = 1u << 16; // the keypad
const uint32_t IRQ_TIMER = 1u << 19;  // timer 0x900D0000

// CPSR bits as the interrupt-control service passes them.
const int32_t CPSR_IRQ_MASK = 0x80;
const int32_t CPSR_FIQ_MASK = 0x40;
const int32_t CPSR_INTERRUPT_MASKS = CPSR_IRQ_MASK | CPSR_FIQ_MASK;

// Touchpad: the page register, its two pages, and the pad's size (page 0x10).
const uint8_t PAD_PAGE_SELECT = 0xFF;
const uint8_t PAD_PAGE_REPORT = 0x04;
const uint8_t PAD_PAGE_INFO = 0x10;
const uint16_t PAD_WIDTH = 0x0918;
const uint16_t PAD_HEIGHT = 0x069B;

// Keypad-type byte (service 0x80003B): 1 clickpad, 4 touchpad.
const uint8_t KEYPAD_TYPE_CLICKPAD = 1;
const uint8_t KEYPAD_TYPE_TOUCHPAD = 4;

} // namespace hw
} // namespace sim

#endif
