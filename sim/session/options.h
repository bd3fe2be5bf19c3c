// What a run of the simulator is asked for: the handheld, the engine, the
// outputs at the end and the front end's own wishes. The command line fills
// it in (sim/cli/options.h); both front ends read it.
#ifndef ZORPA_SIM_SESSION_OPTIONS_H
#define ZORPA_SIM_SESSION_OPTIONS_H

#include "sim/device/zehn_loader.h"
#include "sim/device/device.h"
#include "sim/engines/engines.h"

#include <cstdint>
#include <string>

namespace sim {

// The engine's choice (program, load address, strict mode) comes first.
struct Options : EngineOptions {
    // The handheld: --model, --keypad, --clock (0: the model's usual
    // power-on word), --freeze-at (0: never), --errors-at and its variants
    // (fromMHz 0: none), --launcher-revision, and --store (empty: a fresh
    // temporary folder, removed at exit, which the front end fills in).
    DeviceConfig device;
    std::string screenshot; // PNG of the screen at the end
    std::string summary;    // JSON summary at the end
    bool trace = false;
    std::string script;    // file, "-" for standard input, empty: none
    std::string stats;     // ARM engine figures, JSON
    std::string record;    // the window's session as a script
    std::string shots;     // the window's screenshot folder; empty: the user's pictures
    bool headless = false; // never open a window
    bool help = false;
    bool version = false; // print the version and end
};

// The options that give the error model `errors` (" --errors-at 186 ..."),
// as a replay's command line spells them; empty without a threshold.
inline std::string errorOptionsText(const ErrorModel& errors) {
    if (errors.fromMHz == 0) {
        return "";
    }
    std::string text = " --errors-at " + std::to_string(errors.fromMHz) +
                       (errors.every != 0 ? " --error-every " + std::to_string(errors.every)
                                          : " --error-rate " + std::to_string(errors.percent)) +
                       " --error-seed " + std::to_string(errors.seed);
    if (errors.kind != ErrorKind::Buffer) {
        text += " --error-kind " + errorKindName(errors.kind);
    }
    if (!errors.tries.empty()) {
        text += " --error-tries " + triesText(errors.tries);
    }
    return text;
}

} // namespace sim

#endif
