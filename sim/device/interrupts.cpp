// 0xDC000000 interrupt controller: the grey-scale model's or the colour
// models' PL190, as far as the OS's lines go. 32-bit accesses only.
#include "sim/device/interrupts.h"
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"

namespace sim {

namespace {

// The lines the OS keeps enabled, as far as the model goes: its timer tick,
// the keypad, and the power-management line a clock change raises (the OS
// finishes a clock change in its handler of that line: on the colour model
// a new speed takes effect only once interrupts are enabled). Nothing public
// lists the OS's lines; enabling this one is the stricter reading: a wait
// that leaves it enabled wakes on a clock change.
const uint32_t OS_IRQ_LINES = hw::IRQ_TIMER | hw::IRQ_KEYPAD | hw::IRQ_CLOCK;

// The number of the lowest raised line, 0 for none.
uint32_t lowestLine(uint32_t lines) {
    for (uint32_t n = 0; n < 32; ++n) {
        if ((lines >> n) & 1u) {
            return n;
        }
    }
    return 0;
}

bool controllerRead(Device& d, RegisterAccess& a) {
    return a.width == 32 && d.interruptController().read(a.offset, d.raisedInterrupts(), a.value);
}

bool controllerWrite(Device& d, RegisterAccess& a) {
    return a.width == 32 && d.interruptController().write(a.offset, a.value);
}

} // namespace

const Peripheral INTERRUPT_CONTROLLER = {controllerRead, controllerWrite};

void InterruptController::reset() {
    enabled_ = OS_IRQ_LINES;
    latched_ = false;
}

uint32_t InterruptController::sample(uint32_t lines) {
    uint32_t a = asserted(lines);
    if (grey_ && a != 0) {
        latched_ = true;
    }
    return a;
}

void InterruptController::handled(uint32_t lines) {
    uint32_t ignored = 0;
    if (grey_) {
        read(hw::INTC_GREY_ACK, lines, ignored);
    }
}

bool InterruptController::read(uint32_t offset, uint32_t lines, uint32_t& value) {
    if (grey_) {
        switch (offset) {
        case hw::INTC_GREY_ENABLE_SET:
            value = enabled_;
            return true;
        case hw::INTC_GREY_ACK:
            // The number of the line the controller asserts (our reading;
            // what is public only says the read stops the assertion). The
            // read releases the latch only when no raised line is enabled:
            // the program acknowledges its source first.
            value = lowestLine(sample(lines));
            if (value == 0 && asserted(lines) == 0) {
                latched_ = false;
            }
            return true;
        default:
            return false;
        }
    }
    switch (offset) {
    case hw::PL190_IRQ_STATUS:
        value = asserted(lines);
        return true;
    case hw::PL190_RAW_STATUS:
        value = lines;
        return true;
    case hw::PL190_ENABLE:
        value = enabled_;
        return true;
    default:
        return false;
    }
}

bool InterruptController::write(uint32_t offset, uint32_t value) {
    uint32_t set = grey_ ? hw::INTC_GREY_ENABLE_SET : hw::PL190_ENABLE;
    uint32_t clear = grey_ ? hw::INTC_GREY_ENABLE_CLEAR : hw::PL190_ENABLE_CLEAR;
    if (offset == set) {
        enabled_ |= value;
        return true;
    }
    if (offset == clear) {
        enabled_ &= ~value;
        return true;
    }
    return false;
}

} // namespace sim
