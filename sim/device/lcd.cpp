// 0xC0000000 LCD controller: the address of the frame shown (+0x10), which
// the program reads to find the screen's memory. It never sets up the
// controller itself, so the model has no other register: any other access
// faults, and so does every write but the timing writes the launcher's
// compatibility mode drops (lcd_compat.h).
#include "sim/device/device.h"
#include "sim/device/peripheral.h"

namespace sim {

namespace {

bool lcdRead(Device& d, RegisterAccess& a) {
    if (a.width != 32 || !d.lcdPage().read(a.offset, d.frameAddress(), a.value, a.detail)) {
        return false;
    }
    d.frameAddressRead();
    return true;
}

bool lcdWrite(Device& d, RegisterAccess& a) {
    return a.width == 32 && d.lcdPage().write(a.offset, a.value, a.detail);
}

} // namespace

const Peripheral LCD_CONTROLLER = {lcdRead, lcdWrite};

} // namespace sim
