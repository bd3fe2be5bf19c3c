// The table of the OS's and the launcher's services: each one's number, its
// name as reports print it, how many arguments it takes in registers, and
// the handler that reads them and calls the device. Both engines reach the
// services through it (Bus::service).
#ifndef ZORPA_SIM_DEVICE_SERVICE_TABLE_H
#define ZORPA_SIM_DEVICE_SERVICE_TABLE_H

#include "sim/device/bus.h"

#include <cstdint>

namespace sim {

class Device;

struct ServiceEntry {
    uint32_t number;
    const char* name;
    // Arguments before a print's variable ones (r0-r3 hold the first four).
    int arguments;
    // Reads the arguments and calls the device; false when the call did not
    // take place (an argument was refused, after a fault).
    bool (*handler)(Device& device, ServiceArgs& args);
};

// The service of `number`, or null for a number the launcher does not have.
const ServiceEntry* serviceOf(uint32_t number);

} // namespace sim

#endif
