// zorpa-sim's command line.
#ifndef ZORPA_SIM_OPTIONS_H
#define ZORPA_SIM_OPTIONS_H

#include "sim/device/device.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    Model model = Model::Colour;
    KeypadKind keypad = KeypadKind::Touchpad;
    std::string store;      // empty: a fresh temporary folder, removed at exit
    uint32_t clock = 0;     // 0: the model's usual power-on word
    int32_t freezeAt = 0;   // 0: never freezes
    std::string screenshot; // PNG of the screen at the end
    std::string summary;    // JSON summary at the end
    bool trace = false;
    std::string script;  // file, "-" for standard input, empty: none
    std::string program; // handheld program file for the ARM engine
    std::optional<uint32_t> loadAddress;
    bool strict = false;     // ARM engine: strict mode (alignment checked too)
    bool fastForward = true; // ARM engine: the busy wait fast-forwarded
    std::string stats;       // ARM engine figures, JSON
    std::string record;      // the window's session as a script
    std::string shots;       // the window's screenshot folder; empty: the user's pictures
    bool headless = false;   // never open a window
    bool help = false;
};

// Parses the arguments (without the program name). Throws InputError with a
// one-line message naming the option.
Options parseOptions(const std::vector<std::string>& args);
// The --help text.
std::string helpText();
// Refuses a store folder given with ".." or through a symbolic link.
void checkStoreFolder(const std::string& dir);

} // namespace sim

#endif
