// A saved state's option lines: the handheld's options (DeviceConfig, its
// store folder aside), one line each, written, read and compared from one
// table of rows (saved_state_options.cpp). The rest of the state's format is
// saved_state.h's.
#ifndef ZORPA_SIM_SESSION_SAVED_STATE_OPTIONS_H
#define ZORPA_SIM_SESSION_SAVED_STATE_OPTIONS_H

#include "sim/device/device.h"

#include <functional>
#include <string>

namespace sim {

// The option lines of a handheld made with `config`, each "WORD VALUE\n", in
// the rows' order; a row written only when it differs from a new handheld's
// is left out when it does not.
std::string stateOptionLines(const DeviceConfig& config);
// Reads the option line `word` `value` into `config`; false when `word`
// names no option. A bad value calls `fail` (which throws) with the reason.
bool readStateOption(const std::string& word, const std::string& value, DeviceConfig& config,
                     const std::function<void(const std::string&)>& fail);

} // namespace sim

#endif
