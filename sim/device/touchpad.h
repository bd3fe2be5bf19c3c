// The touchpad of the touchpad keypad, reached through the read and write
// services (0x4B, 0x4C): page 0x04, the report (contact, proximity, x, y,
// click), and page 0x10, the pad's size; register 0xFF selects the page.
#ifndef ZORPA_SIM_DEVICE_TOUCHPAD_H
#define ZORPA_SIM_DEVICE_TOUCHPAD_H

#include "sim/device/handheld_map.h"

#include <cstdint>
#include <string>

namespace sim {

class Touchpad {
  public:
    void touch(uint16_t x, uint16_t y) {
        touching_ = true;
        x_ = x;
        y_ = y;
    }
    void untouch() { touching_ = false; }
    // Back to the report page, as after a reset.
    void reset() { page_ = hw::PAD_PAGE_REPORT; }

    // Reads registers first..last inclusive into `buffer`. False, with the
    // reason in `error`, for registers the model does not know.
    bool read(uint8_t first, uint8_t last, uint8_t* buffer, std::string& error) const;
    // Writes registers first..last; only the page register, with one of the
    // two pages, is modelled.
    bool write(uint8_t first, uint8_t last, const uint8_t* buffer, std::string& error);
    // True when a read of first..last looks at the pad's report: a poll.
    bool readsReport(uint8_t first) const;

  private:
    // One register of the current page; false when the page lacks it.
    bool reg(int r, uint8_t& v) const;

    bool touching_ = false;
    uint16_t x_ = 0, y_ = 0;
    uint8_t page_ = hw::PAD_PAGE_REPORT; // the page register 0xFF selects
};

} // namespace sim

#endif
