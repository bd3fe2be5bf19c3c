/*
 * Turns the device's present state, its screen and the engine's figures into text or PNG bytes for
 * output. The summary is returned as a string, while the other two build their bytes in memory
 * first and then hand them to writeHostFile.
 */
#include "sim/session/report.h"
#include "common/png.h"
#include "sim/device/handheld_map.h"

#include <cstdio>

namespace sim {

std::string summaryJson(const Device& d) {
    Frequencies f = frequenciesOf(d.model(), d.clockInForce());
    std::string out = "{";
    out += "\"clock\": " + jsonString(hexWord(d.clockInForce()));
    out += ", \"base_mhz\": " + std::to_string(f.base);
    out += ", \"cpu_mhz\": " + std::to_string(f.cpu);
    out += ", \"ahb_mhz\": " + std::to_string(f.ahb);
    out += ", \"boots\": " + std::to_string(d.boots());
    out += ", \"freezes\": " + std::to_string(d.freezes());
    out += ", \"frames\": " + std::to_string(d.frames());
    out += ", \"state\": " + jsonString(runStateName(d.runState()));
    // A program that has not exited has no code, so this field is null rather than a number that
    // could pass for a real one.
    out += ", \"exit_code\": " + (d.exitCode() ? std::to_string(*d.exitCode()) : "null");
    out += ", \"model\": " + jsonString(modelName(d.model()));
    if (d.runState() == RunState::Fault) {
        out += ", \"fault\": " + jsonString(d.faultReason());
    }
    out += "}";
    return out;
}

void writeScreen(const Device& device, const std::string& file, const std::string& what) {
    auto image = frameToImage(device.frame(), device.frameBytes());
    // An image that could not be made and an encoder that returned nothing both end as empty
    // bytes, so one test covers them before the host file is touched.
    std::vector<uint8_t> png = image ? encodePng(*image) : std::vector<uint8_t>();
    if (png.empty()) {
        throw SetupError(what + ": cannot encode the screen as PNG");
    }
    writeHostFile(file, png, what);
}

void writeStats(Session& session, const std::string& file) {
    std::string text = session.engine().statsJson() + "\n";
    writeHostFile(file, std::vector<uint8_t>(text.begin(), text.end()), "--stats");
}

} // namespace sim
