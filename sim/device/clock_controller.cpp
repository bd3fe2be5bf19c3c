// 0x900B0000 clock controller (the power management's page): the clock
// word, the apply register, the word in force and the ON key's register;
// on a CX II the analogue-to-digital converter that sits here instead.
#include "sim/device/clock_controller.h"
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"
#include "sim/shared/text.h"

#include <cstdio>

namespace sim {

namespace {

const uint32_t CLOCK_OFFSET = hw::CLOCK - hw::CLOCK_PAGE;
const uint32_t APPLY_OFFSET = hw::CLOCK_APPLY - hw::CLOCK_PAGE;
const uint32_t IN_FORCE_OFFSET = hw::CLOCK_IN_FORCE - hw::CLOCK_PAGE;
const uint32_t ON_KEY_OFFSET = hw::ON_KEY - hw::CLOCK_PAGE;

// The page's read entry: the ON key's register, which lies in this page
// (the power management's), answers from the keypad; the rest is the
// clock controller's (on a CX II, the converter's).
bool clockPageRead(Device& d, RegisterAccess& a) {
    if (a.offset == ON_KEY_OFFSET && a.width == 32 && d.model() != Model::CX2) {
        a.value = d.keypad().onKeyRegister();
        return true;
    }
    return d.clockController().read(a.offset, a.width, a.value, a.detail);
}

bool clockPageWrite(Device& d, RegisterAccess& a) {
    ClockController::Written w;
    if (!d.clockController().write(a.offset, a.width, a.value, d.boots(), d.interrupts(), w,
                                   a.detail)) {
        return false;
    }
    d.clockWritten(w);
    return true;
}

} // namespace

const Peripheral CLOCK_CONTROL = {clockPageRead, clockPageWrite};

// The hardware's own reading of a clock word: base from the PLL step, CPU
// and AHB from the two dividers. A zero divider stops that clock (0 MHz).
Frequencies frequenciesOf(Model model, uint32_t word) {
    Frequencies f;
    bool fixed = (word >> 8) & 1;
    uint32_t cpuDiv = (word >> 1) & 0x7F;
    uint32_t ahbDiv = (word >> 12) & 7;
    uint32_t div1, div2;
    if (colourScreen(model)) {
        uint32_t step = (word >> 15) & 0x3F;
        uint32_t mode = (word >> 21) & 3;
        f.base = fixed ? 48 : static_cast<int32_t>(6 * step);
        div1 = mode == 1 ? cpuDiv : 2 * cpuDiv;
        div2 = ahbDiv + 1;
    } else {
        uint32_t step = (word >> 16) & 0x1F;
        f.base = fixed ? 27 : static_cast<int32_t>(300 - 6 * step);
        div1 = 2 * cpuDiv;
        div2 = ahbDiv;
    }
    f.stops = f.base <= 0 || div1 == 0 || div2 == 0;
    f.cpu = div1 == 0 ? 0 : f.base / static_cast<int32_t>(div1);
    f.ahb = div2 == 0 ? 0 : f.cpu / static_cast<int32_t>(div2);
    return f;
}

uint32_t powerOnClock(Model model) {
    return colourScreen(model) ? 0x00561002u : 0x00141002u;
}

ClockController::ClockController(Model model, uint32_t powerOnWord, int32_t freezeAtMHz,
                                 const FreezeModel& freeze)
    : model_(model), powerOn_(powerOnWord), freezeAtMHz_(freezeAtMHz), freeze_(freeze),
      register_(powerOnWord), inForce_(powerOnWord), random_(freeze.seed) {}

void ClockController::reset() {
    register_ = inForce_ = powerOn_;
    pendingApplies_ = 0; // the handheld starts afresh at the power-on word
}

bool ClockController::read(uint32_t offset, int width, uint32_t& value, std::string& error) {
    ++pageAccesses_;
    if (!clockWordKnown(model_)) {
        if (width == 32 && offset == CLOCK_OFFSET) {
            value = hw::CX2_CONVERTER_READING;
            return true;
        }
        error = "in the CX II's analogue-to-digital converter, which the device model does not "
                "know";
        return false;
    }
    if (width != 32) {
        return false;
    }
    switch (offset) {
    case CLOCK_OFFSET:
        value = register_;
        return true;
    case IN_FORCE_OFFSET:
        value = inForce_;
        return true;
    default:
        return false;
    }
}

bool ClockController::write(uint32_t offset, int width, uint32_t value, int boot,
                            int32_t interrupts, Written& out, std::string& error) {
    ++pageAccesses_;
    if (!clockWordKnown(model_)) {
        error = "a write into the CX II's analogue-to-digital converter (this handheld's clock "
                "controller is not at 0x900B0000)";
        return false;
    }
    if (width != 32) {
        return false;
    }
    if (offset == CLOCK_OFFSET) {
        register_ = value;
        writes_.push_back(ClockWrite{boot, hw::CLOCK, value, interrupts});
        return true;
    }
    if (offset == APPLY_OFFSET && value == hw::CLOCK_APPLY_VALUE) {
        writes_.push_back(ClockWrite{boot, hw::CLOCK_APPLY, value, interrupts});
        apply(interrupts, out);
        return true;
    }
    return false;
}

// The write of 4 to the apply register: the word in the clock register goes
// in force. A word at or above the freeze threshold freezes the handheld, at
// once or, under a delayed freeze, some applies later; a word just below it
// may freeze it under a flaky freeze (FreezeModel).
void ClockController::apply(int32_t interrupts, Written& out) {
    out.applied = true;
    if (pendingApplies_ > 0 && --pendingApplies_ == 0) {
        freezeOn(pendingCause_,
                 "clock " + hexWord(inForce_) + ", delayed from " + hexWord(pendingCause_), out);
        return;
    }
    inForce_ = register_;
    Frequencies f = frequenciesOf(model_, inForce_);
    out.inForce = inForce_;
    out.interrupts = interrupts;
    if (freezeAtMHz_ <= 0) {
        return;
    }
    std::string reason = "clock " + hexWord(inForce_) + " at " + std::to_string(f.cpu) + " MHz";
    if (f.cpu >= freezeAtMHz_) {
        if (freeze_.delayApplies <= 0) {
            freezeOn(inForce_, reason, out);
        } else if (pendingApplies_ == 0) {
            pendingApplies_ = freeze_.delayApplies;
            pendingCause_ = inForce_;
        }
    } else if (f.cpu >= freezeAtMHz_ - freeze_.flakyMarginMHz && freezeChance()) {
        freezeOn(inForce_, reason + ", flaky", out);
    }
}

// One draw of the flaky freeze: true with a chance of flakyPercent in 100.
// SplitMix64, so that a seed gives the same draws on every host.
bool ClockController::freezeChance() {
    uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int32_t>(z % 100) < freeze_.flakyPercent;
}

void ClockController::freezeOn(uint32_t cause, const std::string& reason, Written& out) {
    pendingApplies_ = 0;
    out.frozen = true;
    out.cause = cause;
    out.reason = reason;
}

} // namespace sim
