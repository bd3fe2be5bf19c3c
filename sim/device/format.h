// The handheld's formatted print, as the device model provides it.
#ifndef ZORPA_SIM_DEVICE_FORMAT_H
#define ZORPA_SIM_DEVICE_FORMAT_H

#include "sim/device/bus.h"

#include <string>

namespace sim {

// Formats `format` with `args`: flags "-0+ ", a width, and the conversions
// d i u x X c s %. Anything else is not modelled: returns false with the
// reason in `error`, so that a program relying on it fails here first.
bool formatText(const char* format, PrintArgs& args, std::string& out, std::string& error);

} // namespace sim

#endif
