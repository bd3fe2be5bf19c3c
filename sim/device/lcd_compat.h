// The LCD controller's page at 0xC0000000 as a program reaches it, and the
// launcher's compatibility mode on the handhelds that have it (the CX of
// hardware W and later, every CX II; docs/handheld.md, "Facts the simulator
// leans on"): the launcher unmaps the controller's registers and emulates
// the program's accesses to them in its data-abort handler, plain 32-bit ldr
// and str only (the ARM engine refuses every other kind there, on every
// model). Writes to 0xC0000000-0xC000000C are dropped. After 12 emulated
// accesses the launcher maps the controller back and the program reaches it
// directly; the count is the launcher's, kept across launches until a reset,
// and on a CX II the launcher spends 3 itself before a program starts. Of
// the controller only the frame address at 0xC0000010 is modelled (read);
// anything else there faults, naming it.
#ifndef ZORPA_SIM_DEVICE_LCD_COMPAT_H
#define ZORPA_SIM_DEVICE_LCD_COMPAT_H

#include "sim/device/models.h"

#include <cstdint>
#include <string>

namespace sim {

class LcdPage {
  public:
    explicit LcdPage(Model model) : model_(model) { reset(); }

    // The launcher starts afresh (power-on, a reset and its installation).
    void reset();
    // Whether the program of this start runs under the compatibility mode
    // (it did not declare the 240x320 panel), on the handhelds that have it.
    void setCompatibility(bool on) { compatibility_ = on; }
    bool compatibility() const { return compatibility_; }
    // True while the launcher emulates the controller's registers.
    bool emulated() const { return compatibility_ && accesses_ < MAPPED_BACK_AFTER; }
    // Accesses the launcher has emulated since it started (its own included).
    int emulatedAccesses() const { return accesses_; }

    // A 32-bit access at `offset` in the page, the frame at `frameAddress`;
    // false for what the model does not know, with the reason in `error`.
    bool read(uint32_t offset, uint32_t frameAddress, uint32_t& value, std::string& error);
    bool write(uint32_t offset, uint32_t value, std::string& error);

    // The launcher maps the controller back after this many emulated accesses.
    static constexpr int MAPPED_BACK_AFTER = 12;
    // ... of which the launcher spends these itself on a CX II.
    static constexpr int SPENT_BY_THE_CX2_LAUNCHER = 3;

  private:
    // Counts an access the launcher emulates.
    void count();
    Model model_;
    bool compatibility_ = compatibilityMode(model_);
    int accesses_ = 0;
};

// The text of the dialog the launcher shows before it starts a program in
// its compatibility mode.
extern const char COMPATIBILITY_DIALOG[];

} // namespace sim

#endif
