// The touchpad as a three-by-three grid of zones. The pad is reached only
// through the touchpad register services; register 0xFF selects the page.
// The dimensions are in page 0x10, the report in page 0x04, the page the
// operating system's own handler expects and the one left selected.
#include "platform/touchpad.h"

#include "platform/platform.h"

namespace {

const uint8_t PAGE_SELECT_REG = 0xFF;
const uint8_t PAGE_REPORT = 0x04;
const uint8_t PAGE_INFO = 0x10;
// Page 0x10: width 0x04-0x05, height 0x06-0x07.
const uint8_t INFO_FIRST_REG = 0x04;
const uint8_t INFO_LAST_REG = 0x07;
// Page 0x04: the report's registers, contact 0x00 to pressed 0x0A.
const uint8_t REPORT_FIRST_REG = 0x00;
const uint8_t REPORT_LAST_REG = 0x0A;
// Interrupt state with IRQ and FIQ both masked.
const int32_t INTERRUPTS_OFF = -1;

// The pad stores a 16-bit quantity high byte first; this reads the two
// bytes as they came from the pad and gives the value in the processor's order.
uint16_t fromPadOrder(const uint16_t* field) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(field);
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Selects register page `page`; nonzero on success.
int32_t selectPage(uint8_t page) {
    return writeTouchpad(PAGE_SELECT_REG, PAGE_SELECT_REG, &page);
}

// Arrow codes by band (upper, middle, lower) and column (left, centre,
// right), clockwise from up with the centre 9.
const uint8_t ZONE_CODES[3][3] = {{8, 1, 2}, {7, 9, 3}, {6, 5, 4}};

// Arrow code of the zone holding (x, y) on a pad of `width` by `height`.
// A point on a dividing line belongs to the outer zone.
uint8_t zoneOf(int32_t x, int32_t y, int32_t width, int32_t height) {
    int32_t band = 2;
    if (y >= (2 * height) / 3) {
        band = 0;
    } else if (y > height / 3) {
        band = 1;
    }
    int32_t column = 0;
    if (x >= (2 * width) / 3) {
        column = 2;
    } else if (x > width / 3) {
        column = 1;
    }
    return ZONE_CODES[band][column];
}

} // namespace

// The pad's dimensions, in the units of the report's x and y.
touchpad_info_t touchpad_info;
// 1 once touchpad_info holds converted dimensions; never cleared.
uint8_t touchpad_info_cached = 0;

// Returns the cached dimensions, reading them at the first call that finds
// the touchpad keypad and succeeds; null on another keypad or when a
// register access fails (the next call tries again). The page switch runs
// with IRQ and FIQ masked, and the previous interrupt state is restored on
// every path.
touchpad_info_t* touchpad_getinfo() {
    if (touchpad_info_cached) {
        return &touchpad_info;
    }
    if (!_is_touchpad()) {
        return nullptr;
    }
    int32_t saved = setInterrupts(INTERRUPTS_OFF);
    int32_t ok = selectPage(PAGE_INFO);
    if (ok) {
        ok = readTouchpad(INFO_FIRST_REG, INFO_LAST_REG, &touchpad_info);
    }
    if (ok) {
        ok = selectPage(PAGE_REPORT);
    }
    setInterrupts(saved);
    if (!ok) {
        return nullptr;
    }
    touchpad_info.width = fromPadOrder(&touchpad_info.width);
    touchpad_info.height = fromPadOrder(&touchpad_info.height);
    touchpad_info_cached = 1;
    return &touchpad_info;
}

// Fills `report` from the pad and classifies a press into its zone.
// Returns 0 when done (also on another keypad, with nothing pressed) and 1
// when the report read failed; `arrow` is 0 unless a press was classified.
int32_t touchpad_scan(touchpad_report_t* report) {
    report->pressed = 0;
    report->contact = 0;
    report->arrow = ARROW_NONE;
    if (!_is_touchpad()) {
        return 0;
    }
    if (!readTouchpad(REPORT_FIRST_REG, REPORT_LAST_REG, report)) {
        return 1;
    }
    report->x = fromPadOrder(&report->x);
    report->y = fromPadOrder(&report->y);
    // Caches the dimensions; on failure the lines below use whatever
    // touchpad_info holds (all zero until a read: every press is zone 2).
    touchpad_getinfo();
    if (report->pressed == 0) {
        return 0;
    }
    report->arrow = zoneOf(report->x, report->y, touchpad_info.width, touchpad_info.height);
    return 0;
}

// 1 when the pad is pressed now, in the zone of `arrow`; reads the pad afresh.
int32_t touchpad_arrow_pressed(int32_t arrow) {
    touchpad_report_t report;
    touchpad_scan(&report);
    if (report.pressed == 0) {
        return 0;
    }
    return report.arrow == arrow ? 1 : 0;
}
