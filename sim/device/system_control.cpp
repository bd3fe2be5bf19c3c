// 0x900A0000 system controller: the model id register, the reset register,
// and on the grey-scale model the status register that acknowledges the
// timer at 0x900D0000. Only 32-bit accesses; anything else faults.
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"

namespace sim {

namespace {

const uint32_t MODEL_ID_OFFSET = hw::MODEL_ID - hw::SYSTEM_PAGE;
const uint32_t RESET_OFFSET = hw::RESET - hw::SYSTEM_PAGE;
const uint32_t TIMER_ACK_OFFSET = hw::TIMER_ACK_GREY - hw::SYSTEM_PAGE;

bool systemRead(Device& d, RegisterAccess& a) {
    if (a.width != 32 || a.offset != MODEL_ID_OFFSET) {
        return false;
    }
    a.value = modelId(d.model());
    return true;
}

// The reset and grey-scale timer-acknowledge registers act on the value
// they take; any other value is not modelled.
bool systemWrite(Device& d, RegisterAccess& a) {
    if (a.width != 32) {
        return false;
    }
    if (a.offset == RESET_OFFSET && a.value == hw::RESET_VALUE) {
        // The handheld resets: the program stops here.
        d.halt(RunState::Off, "reset register");
        return true;
    }
    if (a.offset == TIMER_ACK_OFFSET && !colourScreen(d.model()) &&
        a.value == hw::TIMER_ACK_VALUE) {
        d.timer().acknowledge(d.virtualTime());
        return true;
    }
    return false;
}

} // namespace

const Peripheral SYSTEM_CONTROL = {systemRead, systemWrite};

} // namespace sim
