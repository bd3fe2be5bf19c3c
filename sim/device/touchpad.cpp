/*
 * Answers register reads from the finger state and the selected page, one register at a time. An
 * accepted write does nothing but select the page, so what a later read returns depends on the
 * last such write or reset. A register the selected page lacks ends the access with an error text.
 */
#include "sim/device/touchpad.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

namespace sim {

namespace {

// Page 0x04, the report.
const int PAD_CONTACT = 0x00;
const int PAD_PROXIMITY = 0x01;
const int PAD_X_HIGH = 0x02;
const int PAD_X_LOW = 0x03;
const int PAD_Y_HIGH = 0x04;
const int PAD_Y_LOW = 0x05;
const int PAD_CLICK = 0x0A;
const int PAD_REPORT_LAST = 0x0B; // 0x06/0x07 motion, 0x0B status: always still
// Page 0x10: width 0x04-0x05, height 0x06-0x07.
const int PAD_SIZE_FIRST = 0x04;
const int PAD_HEIGHT_HIGH = 0x06;
const int PAD_SIZE_LAST = 0x07;
// What proximity reads while a finger is on the pad.
const uint8_t PAD_NEAR = 100;

} // namespace

bool Touchpad::reg(int r, uint8_t& v) const {
    const uint8_t page = page_;
    // Tested before the page, so the selector reads back whichever page is current.
    if (r == hw::PAD_PAGE_SELECT) {
        v = page;
        return true;
    }
    if (page == hw::PAD_PAGE_REPORT && r <= PAD_REPORT_LAST) {
        switch (r) {
        case PAD_CONTACT:
        case PAD_CLICK:
            v = touching_ ? 1 : 0;
            return true;
        case PAD_PROXIMITY:
            v = touching_ ? PAD_NEAR : 0;
            return true;
        case PAD_X_HIGH:
            // High byte first: an x of 0x0234 reads 0x02 here and 0x34 from the next register. The
            // position outlasts the touch, as untouch() clears only the contact state.
            v = x_ >> 8;
            return true;
        case PAD_X_LOW:
            v = x_ & 0xFF;
            return true;
        case PAD_Y_HIGH:
            v = y_ >> 8;
            return true;
        case PAD_Y_LOW:
            v = y_ & 0xFF;
            return true;
        default:
            v = 0;
            return true;
        }
    }
    if (page == hw::PAD_PAGE_INFO && r >= PAD_SIZE_FIRST && r <= PAD_SIZE_LAST) {
        uint16_t size = r < PAD_HEIGHT_HIGH ? hw::PAD_WIDTH : hw::PAD_HEIGHT;
        // Both sizes start at an even register, so even means high byte and odd means low byte.
        v = (r % 2 == 0) ? size >> 8 : size & 0xFF;
        return true;
    }
    return false;
}

bool Touchpad::read(uint8_t first, uint8_t last, uint8_t* buffer, std::string& error) const {
    if (first > last) {
        error = "touchpad read of registers in the wrong order";
        return false;
    }
    // An int counter can pass 0xFF; a uint8_t would wrap and never end when `last` is 0xFF. On
    // failure the registers before the unknown one are already in `buffer`.
    for (int r = first; r <= last; ++r) {
        if (!reg(r, buffer[r - first])) {
            error = "touchpad register " + hexWord(static_cast<uint32_t>(r)) + " of page " +
                    hexWord(page_) + " is not modelled";
            return false;
        }
    }
    return true;
}

bool Touchpad::readsReport(uint8_t first) const {
    return page_ == hw::PAD_PAGE_REPORT && first <= PAD_CLICK;
}

bool Touchpad::write(uint8_t first, uint8_t last, const uint8_t* buffer, std::string& error) {
    // The range is tested first, so `buffer` is read only for a write of exactly the one page
    // register.
    if (first != hw::PAD_PAGE_SELECT || last != hw::PAD_PAGE_SELECT ||
        (buffer[0] != hw::PAD_PAGE_REPORT && buffer[0] != hw::PAD_PAGE_INFO)) {
        error = "touchpad write to registers " + hexWord(first) + ".." + hexWord(last) +
                " is not modelled";
        return false;
    }
    page_ = buffer[0];
    return true;
}

} // namespace sim
