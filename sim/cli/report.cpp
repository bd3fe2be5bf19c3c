/*
 * Turns the state and events of a device into output: JSON for the summary, one text line for an
 * event and a PNG of the screen. The summary is put together by hand, so its text values pass
 * through the string quoting here while numbers and null go in bare. The device is only read.
 */
#include "sim/cli/report.h"
#include "common/png.h"
#include "sim/device/handheld_map.h"

#include <cstdio>

namespace sim {

std::string hexWord(uint32_t v) {
    return hw::hex(v);
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: a byte from 0x80 up would be negative and
            // count as a control character. Such bytes, as in UTF-8 text, are copied unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Backslash, u, four digits and the terminating zero take 7 bytes.
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string eventText(const Event& e) {
    std::string boot = "[boot " + std::to_string(e.boot) + "] ";
    switch (e.kind) {
    case Event::Kind::Boot:
        return boot + "boot (" + e.text + ")";
    case Event::Kind::ProgramStart:
        return boot + "program start (" + e.text + ")";
    case Event::Kind::ProgramEnd:
        return boot + "program end, returned " + e.text;
    case Event::Kind::Freeze:
        return boot + "freeze: " + e.text;
    case Event::Kind::ClockWrite:
        return boot + "clock write: " + e.text;
    case Event::Kind::FileCreated:
        return boot + "file created: " + e.text;
    case Event::Kind::FileWritten:
        return boot + "file written: " + e.text;
    case Event::Kind::FileRemoved:
        return boot + "file removed: " + e.text;
    case Event::Kind::DirCreated:
        return boot + "folder created: " + e.text;
    case Event::Kind::DirRemoved:
        return boot + "folder removed: " + e.text;
    case Event::Kind::Frame:
        return boot + "frame " + e.text;
    case Event::Kind::ScreenDrawn:
        return boot + "drawn on the screen: " + e.text;
    case Event::Kind::Fault:
        return boot + "fault: " + e.text;
    case Event::Kind::Print:
        return boot + "print: " + e.text;
    case Event::Kind::Note:
        // A note brings its whole wording, so it gets no label.
        return boot + e.text;
    case Event::Kind::Dialog:
        return boot + "the launcher's dialog: " + e.text;
    }
    // Reached only by a kind without a case above, which yields the bare boot prefix.
    return boot;
}

std::string summaryJson(const Device& d) {
    // Computed from the word in force now, the same one printed as "clock", so the frequencies
    // match it.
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
    // Until there is an exit code the value is a bare null, not 0, which would read as a normal
    // return.
    out += ", \"exit_code\": " + (d.exitCode() ? std::to_string(*d.exitCode()) : "null");
    out += ", \"model\": " + jsonString(modelName(d.model()));
    // The key is left out in other states, so readers must not expect it.
    if (d.runState() == RunState::Fault) {
        out += ", \"fault\": " + jsonString(d.faultReason());
    }
    out += "}";
    return out;
}

bool writeScreenshot(const Device& device, const std::string& file) {
    return writeFramePng(file, device.frame(), device.frameBytes());
}

} // namespace sim
