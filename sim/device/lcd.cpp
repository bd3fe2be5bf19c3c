// 0xC0000000 LCD controller: the address of the frame shown (+0x10), which
// the program reads to find the screen's memory. It never sets up the
// controller itself, so the model has no other register: any other access
// faults, and so does every write.
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"

namespace sim {

namespace {

const uint32_t FRAME_OFFSET = hw::LCD_FRAME - hw::LCD;

bool lcdRead(Device& d, RegisterAccess& a) {
    if (a.width != 32 || a.offset != FRAME_OFFSET) {
        return false;
    }
    a.value = d.frameAddress();
    return true;
}

bool lcdWrite(Device&, RegisterAccess&) {
    return false;
}

} // namespace

const Peripheral LCD_CONTROLLER = {lcdRead, lcdWrite};

} // namespace sim
