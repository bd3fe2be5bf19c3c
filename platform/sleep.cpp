// The millisecond sleep and the idle wait on the second 32768 Hz timer
// block, shared by both builds: on the handheld they drive the real timer and
// interrupt controller, on the host the device model's.
//
// The operating system owns both. It runs its own tick on the timer, so the
// timer is borrowed and its settings are put back exactly. And whenever the
// CPU's interrupts are unmasked with a line pending, the system's interrupt
// handler runs and acknowledges the source, the timer included: the timer's
// interrupt flag may never be seen set. The sleep therefore keeps the CPU's
// interrupts masked from the start of its count to its end (the wait still
// wakes on the timer's line): no interrupt taken and acknowledged by the
// system between a test of the counter and the wait can leave nothing to
// wake it, and the flag the count raises stays for the sleep to see.
//
// The count itself is not trusted blindly either. On the colour models the
// counter's Value may show a new Load only at the next tick (as firebird
// models the SP804, and as the launcher's maintainer found), so right after
// the Load it may still read the old count, 0 included: a 0 counts as the
// end only once the counter has shown the new count, or the count's own
// interrupt flag was seen. On the grey-scale model the divider keeps the
// ticks it has counted, so the first count may come after a single tick:
// the sleep counts one more.
#include "platform/platform.h"

namespace {

const uint32_t TIMER_BASE = 0x900D0000u;
// Interrupt controller: grey-scale enable-set/enable-clear, colour (PL190)
// enable/enable-clear. Timer 0x900D0000 raises IRQ 19.
const uint32_t INTC_BASE = 0xDC000000u;
const uint32_t TIMER_IRQ_BIT = 1u << 19;
const uint32_t ALL_LINES = 0xFFFFFFFFu;

// Grey-scale model: a 16-bit down-counter with divider and control.
const uint32_t GREY_VALUE = TIMER_BASE + 0x00;
const uint32_t GREY_DIVIDER = TIMER_BASE + 0x04;
const uint32_t GREY_CONTROL = TIMER_BASE + 0x08;
const uint32_t GREY_INTC_ENABLE_SET = INTC_BASE + 0x08;
const uint32_t GREY_INTC_ENABLE_CLEAR = INTC_BASE + 0x0C;
// Writing 1 acknowledges the 0x900D0000 timer's interrupt.
const uint32_t GREY_TIMER_ACK = 0x900A0020u;
// Reading it makes the controller stop asserting the line it asserted.
const uint32_t GREY_INTC_ACK = INTC_BASE + 0x28;
// Divider 31: one tick every 32 cycles of 32768 Hz, 1024 Hz, about a millisecond.
const uint32_t GREY_DIVIDER_1024HZ = 31;
// Control 0: count down to 0 and stop.
const uint32_t GREY_COUNT_DOWN = 0;
// The count of the system's tick period, where its tick starts again.
const uint32_t GREY_TICK_COUNT = 32;
const uint32_t GREY_MAX_COUNT = 0xFFFFu;

// Colour model: ARM SP804, timer 1.
const uint32_t SP804_LOAD = TIMER_BASE + 0x00;
const uint32_t SP804_VALUE = TIMER_BASE + 0x04;
const uint32_t SP804_CONTROL = TIMER_BASE + 0x08;
const uint32_t SP804_INTCLR = TIMER_BASE + 0x0C;
const uint32_t SP804_RIS = TIMER_BASE + 0x10;
const uint32_t COLOUR_INTC_ENABLE = INTC_BASE + 0x10;
const uint32_t COLOUR_INTC_ENABLE_CLEAR = INTC_BASE + 0x14;
const uint32_t SP804_ENABLE = 0x80u;
// One-shot, 32-bit, interrupt enabled, not yet enabled. The periodic bit,
// which one-shot overrides, stays clear, so no reading of the two can reload.
const uint32_t SP804_ONE_SHOT = 0x20u | 0x02u | 0x01u;
const uint32_t SP804_RAW_FLAG = 1u;

// Ticks of 32768 Hz in `ms` milliseconds, rounded up (32.768 a millisecond):
// a sleep is never short.
uint32_t ticksIn(uint32_t ms) {
    return 32 * ms + (768 * ms + 999) / 1000;
}

// The interrupt-control service's "both masked".
const int32_t INTERRUPTS_MASKED = -1;

bool isColour() {
    return hwtype() == 1;
}

void waitOnTimer(bool colour, bool* raised);

// The count left, as the model's counter register holds it.
uint32_t countLeft(bool colour) {
    return colour ? readReg32(SP804_VALUE) : readReg32(GREY_VALUE) & GREY_MAX_COUNT;
}

// Waits, the CPU's interrupts masked, until the count started last has run
// out: the counter reads 0 after it has shown the count (`shown`: the
// grey-scale counter shows a new count at once), or the colour count's
// interrupt flag was set as the processor woke (cleared before the count
// began, so only its end can have set it; nobody else clears it while the
// CPU's interrupts are masked).
void waitForCount(bool colour, bool shown) {
    for (;;) {
        uint32_t left = countLeft(colour);
        if (left > 0) {
            shown = true;
        } else if (shown) {
            return;
        }
        bool raised = false;
        waitOnTimer(colour, &raised);
        if (raised) {
            return;
        }
    }
}

// Divider 31 and control "count down and stop" for the sleep, counting one
// more than the 1024 Hz counts in `ticks` (the first count may be short);
// afterwards the divider and control as they were, and the system's tick
// count.
void sleepGrey(uint32_t ticks) {
    uint32_t counts = (ticks + 30) / 32 + 1;
    uint32_t oldDivider = readReg32(GREY_DIVIDER);
    uint32_t oldControl = readReg32(GREY_CONTROL);
    writeReg32(GREY_CONTROL, GREY_COUNT_DOWN);
    writeReg32(GREY_DIVIDER, GREY_DIVIDER_1024HZ);
    writeReg32(GREY_VALUE, counts > GREY_MAX_COUNT ? GREY_MAX_COUNT : counts);
    waitForCount(false, true);
    writeReg32(GREY_DIVIDER, oldDivider);
    writeReg32(GREY_CONTROL, oldControl);
    writeReg32(GREY_VALUE, GREY_TICK_COUNT);
}

// A one-shot count of `ticks`. The load is written while the timer is off,
// so that the count starts from it and not from a stale load (one of 0
// would end a one-shot count at once), and the flag is cleared, so that
// only this count's end can set it. Afterwards: off, the old control
// without its enable bit, the old load, then the old control, which starts
// the old count again only if it was running.
void sleepColour(uint32_t ticks) {
    uint32_t oldLoad = readReg32(SP804_LOAD);
    uint32_t oldControl = readReg32(SP804_CONTROL);
    writeReg32(SP804_CONTROL, 0);
    writeReg32(SP804_INTCLR, 1);
    writeReg32(SP804_LOAD, ticks);
    writeReg32(SP804_CONTROL, SP804_ONE_SHOT);
    writeReg32(SP804_CONTROL, SP804_ONE_SHOT | SP804_ENABLE);
    waitForCount(true, false);
    writeReg32(SP804_CONTROL, 0);
    writeReg32(SP804_CONTROL, oldControl & ~SP804_ENABLE);
    writeReg32(SP804_LOAD, oldLoad);
    writeReg32(SP804_CONTROL, oldControl);
}

} // namespace

// Sleeps at least `ms` milliseconds (nothing for 0 or less; at most 65535,
// about 64 s on the grey-scale model, its counter's width), the CPU's
// interrupts masked throughout and restored after.
void sleep(int32_t ms) {
    if (ms <= 0) {
        return;
    }
    uint32_t ticks = ticksIn(ms > 0xFFFF ? 0xFFFFu : static_cast<uint32_t>(ms));
    int32_t previous = setInterrupts(INTERRUPTS_MASKED);
    if (isColour()) {
        sleepColour(ticks);
    } else {
        sleepGrey(ticks);
    }
    setInterrupts(previous);
}

namespace {

// The timer's line is the only one enabled while the processor waits, so
// nothing else wakes it but a fast interrupt; its interrupt is acknowledged
// at the timer, so the line is quiet again for the next wait, and `raised`
// (when given) tells whether the colour timer's flag was set as the
// processor woke. Then every line is disabled and the saved ones enabled
// again: exactly the lines enabled before.
void waitOnTimer(bool colour, bool* raised) {
    uint32_t enableSet = colour ? COLOUR_INTC_ENABLE : GREY_INTC_ENABLE_SET;
    uint32_t enableClear = colour ? COLOUR_INTC_ENABLE_CLEAR : GREY_INTC_ENABLE_CLEAR;
    uint32_t saved = readReg32(enableSet);
    writeReg32(enableClear, ALL_LINES & ~TIMER_IRQ_BIT);
    writeReg32(enableSet, TIMER_IRQ_BIT);
    waitForInterrupt();
    if (colour) {
        if (raised != nullptr) {
            *raised = (readReg32(SP804_RIS) & SP804_RAW_FLAG) != 0;
        }
        writeReg32(SP804_INTCLR, 1);
    } else {
        writeReg32(GREY_TIMER_ACK, 1);
        readReg32(GREY_INTC_ACK);
    }
    writeReg32(enableClear, ALL_LINES);
    writeReg32(enableSet, saved);
}

} // namespace

void idle() {
    waitOnTimer(isColour(), nullptr);
}
