// The interrupt controller at 0xDC000000: which lines are enabled, and what
// the program reads of them. Grey-scale model: enable-set +0x08 (reads the
// enabled lines), enable-clear +0x0C, +0x28 read; colour models (PL190):
// IRQ status +0x00, raw status +0x08, enable +0x10, enable-clear +0x14.
// The lines themselves are raised by their sources (the device knows them);
// the controller asserts the IRQ while a raised line is enabled. The
// grey-scale controller latches its IRQ output (firebird): once asserted it
// stays asserted until +0x28 is read with nothing pending (no raised line
// enabled, the stricter reading of "pending"), and a wait for interrupt
// returns at once while it is latched.
#ifndef ZORPA_SIM_DEVICE_INTERRUPTS_H
#define ZORPA_SIM_DEVICE_INTERRUPTS_H

#include "sim/device/models.h"

#include <cstdint>

namespace sim {

class InterruptController {
  public:
    explicit InterruptController(Model model) : grey_(!colourScreen(model)) { reset(); }

    // The lines the OS keeps enabled while a program runs.
    void reset();
    uint32_t enabled() const { return enabled_; }
    // The lines the controller asserts the IRQ for, of the raised `lines`.
    uint32_t asserted(uint32_t lines) const { return lines & enabled_; }
    // The same, as the controller sees the raised `lines` now: an asserted
    // line sets the grey-scale controller's latch.
    uint32_t sample(uint32_t lines);
    // True while the grey-scale controller's latch holds the IRQ asserted.
    bool latched() const { return latched_; }
    // The OS's handler has acknowledged its sources, leaving `lines`
    // raised, and reads +0x28 as the program would.
    void handled(uint32_t lines);

    // A 32-bit access at `offset`, the sources raising `lines`; false for a
    // register the model does not know.
    bool read(uint32_t offset, uint32_t lines, uint32_t& value);
    bool write(uint32_t offset, uint32_t value);

  private:
    bool grey_;
    uint32_t enabled_ = 0;
    bool latched_ = false; // grey-scale: the IRQ output held asserted
};

} // namespace sim

#endif
