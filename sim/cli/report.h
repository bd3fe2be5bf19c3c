// What zorpa-sim writes about a run: trace lines, the summary, screenshots.
#ifndef ZORPA_SIM_REPORT_H
#define ZORPA_SIM_REPORT_H

#include "sim/device/device.h"
#include "sim/engines/session.h"

#include <string>
#include <vector>

namespace sim {

// "0x" and eight upper-case hex digits.
std::string hexWord(uint32_t value);
// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// One trace line for an event.
std::string eventText(const Event& event);
// {"clock": "0x...", "boots": N, "freezes": N, "frames": N, "state": "...", "exit_code": N|null,
// ...}; with an error model also "bits_flipped": [{"byte" (offset in its
// block), "bit", "block_bytes", "cpu_mhz", "try"}, ...] and "errors_found_at_base_mhz": [the
// narrator's errorsFound()].
std::string summaryJson(const Device& device, const std::vector<int32_t>& errorsFound = {});
// The screen as a PNG; false when the file cannot be written.
bool writeScreenshot(const Device& device, const std::string& file);
// The ARM engine's figures as JSON (nothing for the native engine).
void writeStats(Session& session, const std::string& file);

} // namespace sim

#endif
