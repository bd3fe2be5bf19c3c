#include "sim/device/clock_controller.h"
#include "sim/device/handheld_map.h"

#include <cstdio>

namespace sim {

using hw::hex;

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

bool ClockController::read(uint32_t address, int width, uint32_t& value, std::string& error) {
    ++pageAccesses_;
    if (model_ == Model::CX2) {
        if (width == 32 && address == hw::CLOCK) {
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
    switch (address) {
    case hw::CLOCK:
        value = register_;
        return true;
    case hw::CLOCK_IN_FORCE:
        value = inForce_;
        return true;
    default:
        return false;
    }
}

bool ClockController::write(uint32_t address, int width, uint32_t value, int boot,
                            int32_t interrupts, Written& out, std::string& error) {
    ++pageAccesses_;
    if (model_ == Model::CX2) {
        error = "a write into the CX II's analogue-to-digital converter (this handheld's clock "
                "controller is not at 0x900B0000)";
        return false;
    }
    if (width != 32) {
        return false;
    }
    if (address == hw::CLOCK) {
        register_ = value;
        writes_.push_back(ClockWrite{boot, address, value, interrupts});
        return true;
    }
    if (address == hw::CLOCK_APPLY && value == hw::CLOCK_APPLY_VALUE) {
        writes_.push_back(ClockWrite{boot, address, value, interrupts});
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
        freezeOn(pendingCause_, "clock " + hex(inForce_) + ", delayed from " + hex(pendingCause_),
                 out);
        return;
    }
    inForce_ = register_;
    Frequencies f = frequenciesOf(model_, inForce_);
    out.inForce = inForce_;
    out.interrupts = interrupts;
    if (freezeAtMHz_ <= 0) {
        return;
    }
    std::string reason = "clock " + hex(inForce_) + " at " + std::to_string(f.cpu) + " MHz";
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
