// What zorpa-sim writes about a run: trace lines, the summary, screenshots.
#ifndef ZORPA_SIM_REPORT_H
#define ZORPA_SIM_REPORT_H

#include "sim/device/device.h"
#include "sim/engines/session.h"

#include <string>

namespace sim {

// "0x" and eight upper-case hex digits.
std::string hexWord(uint32_t value);
// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// One trace line for an event.
std::string eventText(const Event& event);
// {"clock": "0x...", "boots": N, "freezes": N, "frames": N, "state": "...", "exit_code": N|null,
// ...}
std::string summaryJson(const Device& device);
// The ARM engine's figures as JSON (nothing for the native engine).
void writeStats(Session& session, const std::string& file);

} // namespace sim

#endif
