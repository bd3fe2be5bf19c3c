// Whole searches on the simulated handheld, for the reliability checks: the
// program in the startup folder, no state file, a handheld that freezes, and
// the user pressing reset after every freeze, until the search has ended and
// one more power-on has applied its result. Optionally the reset button is
// pressed at one chosen action of the program (a service call or register
// write, counted from 1 across the whole run; see Device::setActionHook),
// so that every instant of the search can be tried as the instant of a reset.
#ifndef ZORPA_TESTS_RELIABILITY_H
#define ZORPA_TESTS_RELIABILITY_H

#include "common/state_file.h"
#include "sim/session/session.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The folder of the search's startup copy (common/state_file.h).
extern const char STARTUP_COPY_DIR[]; // "/documents/ndless/startup/z"
// Where the run places the program: the user's copy in the startup folder.
extern const char STARTUP_PROGRAM[]; // "/documents/ndless/startup/zorpa.tns"

// The state file's record as the program reads it (common/state_file.h).
using StateFile = StateRecord;

struct SearchRun {
    DeviceConfig device;                             // storeDir is made by the run
    std::function<std::unique_ptr<Engine>()> engine; // a fresh engine for the run
    // The program file placed in the startup folder; empty: the engine's own.
    // The native engine runs any file that begins with "PRG\0", so a longer
    // one makes the startup copy take several chunks.
    std::vector<uint8_t> programFile;
    long resetAt = 0;  // action at which the reset button is pressed; 0: none
    int maxBoots = 40; // boots after which the search counts as never ending
};

struct SearchOutcome {
    bool ended = false;        // the search ended and a power-on applied its result
    bool resetPressed = false; // the reset at `resetAt` happened
    int boots = 0;             // power-ons, the first included
    int freezes = 0;
    long actions = 0;                   // actions of the program over the whole run
    std::vector<uint32_t> freezeCauses; // Device::freezeCauses
    std::vector<int32_t> frozenBases;   // Base (MHz) of each freeze cause
    // Freezes before the state file first said the search had ended; the
    // later ones froze the handheld at (or after) putting its result in force.
    int freezesInSearch = 0;
    std::optional<StateFile> state; // the state file at the end
    // The copy's folder is still there at the end, empty (harmless: the
    // launcher finds no program in it; not counted as a problem).
    bool copyFolderLeft = false;
    // The reset at `resetAt` cut the startup copy short while it was being
    // written (the next power-on must then remove it).
    bool truncatedCopyLeft = false;
    // Every rule the run broke, one text each (empty: none).
    std::vector<std::string> problems;
};

// Runs one whole search and checks, at every boot:
//   - no clock word with a zero Base, CPU or AHB frequency goes in force;
//   - a startup copy that is a program file is the whole program file (a
//     truncated one would crash the handheld at every power-on), but at the
//     end of the boot that the reset at `resetAt` stopped: a copy cut short
//     then must be gone, or whole again, once the next power-on has run;
//   - while the state file says a search is under way (phase != 0) the
//     startup copy is there;
//   - no file or folder outside /documents/ndless/ is created, written or
//     removed; the program never faults nor waits for a key;
// and at the end: the search ended within maxBoots boots, the state file
// holds phase 0 and a word that runs, the startup copy is gone, and the next
// power-on puts that word in force without drawing.
SearchOutcome runSearch(const SearchRun& run);

} // namespace sim

#endif
