#include "sim/session/report.h"
#include "common/png.h"
#include "sim/device/handheld_map.h"

#include <cstdio>

namespace sim {

// The bits the error model flipped and the Bases at which the program's
// self-check found an error; nothing without an error model.
std::string errorsJson(const Device& d, const std::vector<int32_t>& errorsFound) {
    if (d.config().errors.fromMHz == 0) {
        return "";
    }
    std::string out = ", \"bits_flipped\": [";
    for (size_t i = 0; i < d.bitFlips().size(); ++i) {
        const BitFlip& f = d.bitFlips()[i];
        // Offsets, not addresses: the ARM engine's loader block moves the
        // program's blocks, and the summary reads alike on both engines.
        out += std::string(i == 0 ? "" : ", ") + "{\"byte\": " + std::to_string(f.offset) +
               ", \"bit\": " + std::to_string(f.bit) +
               ", \"block_bytes\": " + std::to_string(f.block) +
               ", \"cpu_mhz\": " + std::to_string(f.cpuMHz) +
               ", \"try\": " + std::to_string(f.attempt);
        if (f.kind != ErrorKind::Buffer) {
            out += ", \"kind\": " + jsonString(errorKindName(f.kind));
        }
        if (f.kind == ErrorKind::Carry) {
            out += ", \"wrong\": " + std::to_string(f.wrong);
        }
        out += "}";
    }
    out += "], \"errors_found_at_base_mhz\": [";
    for (size_t i = 0; i < errorsFound.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::to_string(errorsFound[i]);
    }
    return out + "]";
}

std::string summaryJson(const Device& d, const std::vector<int32_t>& errorsFound) {
    std::string out = "{";
    if (clockWordKnown(d.model())) {
        Frequencies f = frequenciesOf(d.model(), d.clockInForce());
        out += "\"clock\": " + jsonString(hexWord(d.clockInForce()));
        out += ", \"base_mhz\": " + std::to_string(f.base);
        out += ", \"cpu_mhz\": " + std::to_string(f.cpu);
        out += ", \"ahb_mhz\": " + std::to_string(f.ahb);
    } else {
        // The CX II's clock controller is elsewhere: its clock is unknown.
        out += "\"clock\": null, \"base_mhz\": null, \"cpu_mhz\": null, \"ahb_mhz\": null";
    }
    out += ", \"boots\": " + std::to_string(d.boots());
    out += ", \"freezes\": " + std::to_string(d.freezes());
    out += ", \"frames\": " + std::to_string(d.frames());
    out += ", \"state\": " + jsonString(runStateName(d.runState()));
    out += ", \"exit_code\": " + (d.exitCode() ? std::to_string(*d.exitCode()) : "null");
    out += ", \"model\": " + jsonString(modelName(d.model()));
    // A fault earlier in the run stays in the summary after later starts.
    if (d.faults() > 0) {
        out += ", \"faults\": " + std::to_string(d.faults());
        out += ", \"fault\": " + jsonString(d.faultReason());
    }
    out += errorsJson(d, errorsFound);
    out += "}";
    return out;
}

void writeScreen(const Device& device, const std::string& file, const std::string& what) {
    std::vector<uint8_t> shown = device.shownFrame();
    auto image = frameToImage(shown.data(), device.frameBytes());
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
