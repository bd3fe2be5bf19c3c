// The clock controller's page at 0x900B0000: the clock word, the apply
// register, the word in force; the freeze rule of a handheld
// pushed too far; and, on a CX II, the analogue-to-digital converter that
// sits at this address instead.
#ifndef ZORPA_SIM_DEVICE_CLOCK_CONTROLLER_H
#define ZORPA_SIM_DEVICE_CLOCK_CONTROLLER_H

#include "sim/device/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A clock word put in force by a write of 4 to the apply register.
struct ClockWrite {
    int boot;
    uint32_t address; // 0x900B0000 or 0x900B000C
    uint32_t value;
    int32_t interrupts; // interrupt state at the moment of the write
};

// Decoded frequencies of a clock word, by the hardware's rules.
struct Frequencies {
    int32_t base = 0, cpu = 0, ahb = 0;
    // The word stops a clock: Base 0 MHz or a zero divider. A CPU or AHB
    // figure that only rounds down to 0 whole MHz still runs.
    bool stops = false;
};
Frequencies frequenciesOf(Model model, uint32_t word);

// Usual clock word after power-on.
uint32_t powerOnClock(Model model);

// How a handheld near its limit freezes, beyond the plain rule "a word whose
// CPU frequency is freezeAtMHz or more freezes it as it goes in force". Both
// rules below are drawn from a generator seeded with `seed`, so one seed and
// one sequence of clock writes always give the same freezes.
struct FreezeModel {
    // Flaky: a word whose CPU frequency lies at most flakyMarginMHz below
    // the threshold freezes the handheld, each time it goes in force, with a
    // chance of flakyPercent in 100.
    int32_t flakyMarginMHz = 0;
    int32_t flakyPercent = 0;
    // Delayed: a word at or above the threshold does not freeze the handheld
    // as it goes in force; the freeze comes at the delayApplies-th apply
    // after it, before that apply's word takes effect. 0: at once.
    int32_t delayApplies = 0;
    uint64_t seed = 0;
};

class ClockController {
  public:
    ClockController(Model model, uint32_t powerOnWord, int32_t freezeAtMHz,
                    const FreezeModel& freeze);

    // The reset button: the power-on word in force, no delayed freeze pending.
    void reset();

    // What a register write did.
    struct Written {
        bool applied = false; // a word went in force (or froze on the way)
        bool frozen = false;  // the handheld froze
        uint32_t cause = 0;   // the word whose going in force froze it
        std::string reason;   // the freeze's reason
        // The word this apply put in force, with the interrupt mask bits at
        // the write; none when a delayed freeze came in its place.
        std::optional<uint32_t> inForce;
        int32_t interrupts = 0;
    };
    // A register read at `offset` in the page, counted. False for what the
    // model does not know, with the reason in `error` when there is more to
    // say than the address.
    bool read(uint32_t offset, int width, uint32_t& value, std::string& error);
    // A register write at `offset` in the page, counted, and what it did in
    // `out`; `boot` and `interrupts` go into the clock writes. False as for
    // a read.
    bool write(uint32_t offset, int width, uint32_t value, int boot, int32_t interrupts,
               Written& out, std::string& error);

    uint32_t word() const { return register_; }
    uint32_t inForce() const { return inForce_; }
    const std::vector<ClockWrite>& writes() const { return writes_; }
    long pageAccesses() const { return pageAccesses_; }

  private:
    void apply(int32_t interrupts, Written& out);
    bool freezeChance();
    void freezeOn(uint32_t cause, const std::string& reason, Written& out);

    Model model_;
    uint32_t powerOn_;
    int32_t freezeAtMHz_; // 0: never freezes
    FreezeModel freeze_;
    uint32_t register_ = 0;
    uint32_t inForce_ = 0;
    // Two per apply (the word, the apply), 16 bytes each, kept for the whole
    // run: the program writes the clock only when it applies a word, and the
    // run's readers replay them to rebuild the register.
    std::vector<ClockWrite> writes_;
    long pageAccesses_ = 0;
    uint64_t random_ = 0;        // state of the freeze model's generator
    int32_t pendingApplies_ = 0; // applies until a delayed freeze; 0: none pending
    uint32_t pendingCause_ = 0;  // the word that set the delayed freeze going
};

} // namespace sim

#endif
