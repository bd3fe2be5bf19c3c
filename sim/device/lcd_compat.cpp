#include "sim/device/lcd_compat.h"
#include "sim/device/handheld_map.h"

namespace sim {

// Three dots for the launcher's ellipsis, which the window's font and the
// log's plain text do not have.
const char COMPATIBILITY_DIALOG[] = "Activating compatibility mode...";

namespace {

// The controller's timing registers, 0xC0000000-0xC000000C: the launcher
// drops the program's writes there.
const uint32_t TIMINGS_END = 0x10;
const uint32_t FRAME_OFFSET = hw::LCD_FRAME - hw::LCD;
const char UNKNOWN_UNDER_EMULATION[] =
    "a register of the LCD controller as the launcher's compatibility mode emulates it, which "
    "the device model does not know";

// The timing registers on a handheld whose panel the program declared: the
// OS set them up for that panel.
const char TIMINGS_OWNED[] =
    "an LCD timing register, which belongs to the OS on a handheld whose panel runs natively";

} // namespace

void LcdPage::reset() {
    accesses_ = model_ == Model::CX2 ? SPENT_BY_THE_CX2_LAUNCHER : 0;
}

void LcdPage::count() {
    if (emulated()) {
        ++accesses_;
    }
}

bool LcdPage::read(uint32_t offset, uint32_t frameAddress, uint32_t& value, std::string& error) {
    bool emulating = emulated();
    count();
    if (offset == FRAME_OFFSET) {
        value = frameAddress;
        return true;
    }
    if (emulating) {
        error = UNKNOWN_UNDER_EMULATION;
    }
    return false;
}

bool LcdPage::write(uint32_t offset, uint32_t, std::string& error) {
    bool emulating = emulated();
    count();
    if (emulating && offset < TIMINGS_END) {
        return true; // dropped by the launcher
    }
    if (emulating) {
        error = UNKNOWN_UNDER_EMULATION;
    } else if (compatibilityMode(model_) && !compatibility_ && offset < TIMINGS_END) {
        error = TIMINGS_OWNED;
    }
    return false;
}

} // namespace sim
