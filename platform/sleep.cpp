// The millisecond sleep on the second 32768 Hz timer block, shared by both
// builds: on the handheld it drives the real timer, on the host the device
// model's. The timer is borrowed and put back as it was, because the
// operating system runs its own tick on it.
#include "platform/platform.h"

namespace {

const uint32_t TIMER_BASE = 0x900D0000u;
// Interrupt controller: grey-scale enable-set/enable-clear, colour (PL190)
// enable/enable-clear. Timer 0x900D0000 raises IRQ 19.
const uint32_t INTC_BASE = 0xDC000000u;
const uint32_t TIMER_IRQ_BIT = 1u << 19;

// Grey-scale model: a 16-bit down-counter with divider and control.
const uint32_t GREY_VALUE = TIMER_BASE + 0x00;
const uint32_t GREY_DIVIDER = TIMER_BASE + 0x04;
const uint32_t GREY_CONTROL = TIMER_BASE + 0x08;
const uint32_t GREY_INTC_ENABLE_SET = INTC_BASE + 0x08;
const uint32_t GREY_INTC_ENABLE_CLEAR = INTC_BASE + 0x0C;
const uint32_t GREY_TIMER_ACK = 0x900A0020u;
// Divider 31: one tick every 32 cycles of 32768 Hz, 1024 Hz, about a millisecond.
const uint32_t GREY_DIVIDER_1024HZ = 31;
// Control 0: count down to 0 and stop.
const uint32_t GREY_COUNT_DOWN = 0;

// Colour model: ARM SP804, timer 1.
const uint32_t SP804_LOAD = TIMER_BASE + 0x00;
const uint32_t SP804_CONTROL = TIMER_BASE + 0x08;
const uint32_t SP804_INTCLR = TIMER_BASE + 0x0C;
const uint32_t SP804_RIS = TIMER_BASE + 0x10;
const uint32_t SP804_BGLOAD = TIMER_BASE + 0x18;
const uint32_t COLOUR_INTC_ENABLE = INTC_BASE + 0x10;
const uint32_t COLOUR_INTC_ENABLE_CLEAR = INTC_BASE + 0x14;
// Enabled, one-shot, 32-bit, interrupt enabled, no prescale.
const uint32_t SP804_ONE_SHOT = 0x80u | 0x20u | 0x02u | 0x01u;
const uint32_t TICKS_PER_MS = 32;

void sleepGrey(uint32_t ms) {
    uint32_t oldValue = readReg32(GREY_VALUE);
    uint32_t oldDivider = readReg32(GREY_DIVIDER);
    uint32_t oldControl = readReg32(GREY_CONTROL);
    uint32_t oldEnabled = readReg32(GREY_INTC_ENABLE_SET);
    writeReg32(GREY_INTC_ENABLE_CLEAR, ~TIMER_IRQ_BIT);
    writeReg32(GREY_INTC_ENABLE_SET, TIMER_IRQ_BIT);
    writeReg32(GREY_CONTROL, GREY_COUNT_DOWN);
    writeReg32(GREY_DIVIDER, GREY_DIVIDER_1024HZ);
    writeReg32(GREY_VALUE, ms);
    while ((readReg32(GREY_VALUE) & 0xFFFFu) != 0) {
        idle();
    }
    writeReg32(GREY_TIMER_ACK, 1);
    writeReg32(GREY_DIVIDER, oldDivider);
    writeReg32(GREY_CONTROL, oldControl);
    writeReg32(GREY_VALUE, oldValue);
    writeReg32(GREY_INTC_ENABLE_CLEAR, ~oldEnabled);
    writeReg32(GREY_INTC_ENABLE_SET, oldEnabled);
}

void sleepColour(uint32_t ms) {
    uint32_t oldLoad = readReg32(SP804_LOAD);
    uint32_t oldControl = readReg32(SP804_CONTROL);
    uint32_t oldEnabled = readReg32(COLOUR_INTC_ENABLE);
    writeReg32(COLOUR_INTC_ENABLE_CLEAR, ~TIMER_IRQ_BIT);
    writeReg32(COLOUR_INTC_ENABLE, TIMER_IRQ_BIT);
    writeReg32(SP804_CONTROL, 0);
    writeReg32(SP804_INTCLR, 1);
    writeReg32(SP804_LOAD, TICKS_PER_MS * ms);
    writeReg32(SP804_CONTROL, SP804_ONE_SHOT);
    while ((readReg32(SP804_RIS) & 1u) == 0) {
        idle();
    }
    writeReg32(SP804_CONTROL, 0);
    writeReg32(SP804_INTCLR, 1);
    writeReg32(SP804_LOAD, oldLoad);
    writeReg32(SP804_BGLOAD, oldLoad);
    writeReg32(SP804_CONTROL, oldControl);
    writeReg32(COLOUR_INTC_ENABLE_CLEAR, ~oldEnabled);
    writeReg32(COLOUR_INTC_ENABLE, oldEnabled);
}

} // namespace

// Sleeps `ms` milliseconds (nothing for 0 or less). The timer's interrupt is
// the only one enabled while the processor idles, so nothing else wakes it.
void sleep(int32_t ms) {
    if (ms <= 0) {
        return;
    }
    if (hwtype() == 1) {
        sleepColour(static_cast<uint32_t>(ms));
    } else {
        sleepGrey(static_cast<uint32_t>(ms) > 0xFFFFu ? 0xFFFFu : static_cast<uint32_t>(ms));
    }
}
