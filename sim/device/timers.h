// Timer 1 of the 32768 Hz block at 0x900D0000, in virtual time (ticks of
// 32768 Hz), on each model: the grey-scale model's 16-bit down-counter
// (value, divider, control) and the colour models' ARM SP804 (Load, Value,
// Control, IntClr, RIS, MIS, BGLoad). The block's second timer and every
// mode the model does not run are refused: the access faults.
#ifndef ZORPA_SIM_DEVICE_TIMERS_H
#define ZORPA_SIM_DEVICE_TIMERS_H

#include "sim/device/models.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sim {

class Timer {
  public:
    virtual ~Timer() = default;

    // A 32-bit register access at `offset` in the block, at virtual time
    // `now`. False when the model does not have that register or mode, with
    // the reason in `error` when there is more to say than the address.
    virtual bool read(uint32_t offset, uint64_t now, uint32_t& value, std::string& error) = 0;
    virtual bool write(uint32_t offset, uint32_t value, uint64_t now, std::string& error) = 0;

    // True while the timer raises its interrupt line (19) at time `now`.
    virtual bool interrupting(uint64_t now) = 0;
    // Acknowledges the interrupt at the source: grey-scale 0x900A0020 <- 1,
    // SP804 IntClr.
    virtual void acknowledge(uint64_t now) = 0;
    // The first virtual time after `now` at which the timer raises its line,
    // if it counts towards that.
    virtual std::optional<uint64_t> nextInterrupt(uint64_t now) = 0;
};

// The timer of `model`, as the OS leaves it.
std::unique_ptr<Timer> makeTimer(Model model);

} // namespace sim

#endif
