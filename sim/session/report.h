// What zorpa-sim writes about a run: the summary, screenshots
// and the engine's figures.
#ifndef ZORPA_SIM_SESSION_REPORT_H
#define ZORPA_SIM_SESSION_REPORT_H

#include "sim/device/device.h"
#include "sim/session/session.h"
#include "sim/shared/text.h"

#include <string>

namespace sim {

// {"clock": "0x...", "boots": N, "freezes": N, "frames": N, "state": "...", "exit_code": N|null,
// ...}
std::string summaryJson(const Device& device);
// The screen as a PNG in `file`, for `what` (an option or a command).
// Throws SetupError naming the reason when it cannot be written.
void writeScreen(const Device& device, const std::string& file, const std::string& what);
// The engine's figures as JSON in `file` (--stats): the ARM engine's
// counts, only the name of the native engine. Throws SetupError.
void writeStats(Session& session, const std::string& file);

} // namespace sim

#endif
