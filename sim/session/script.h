// Scripts for the simulated handheld: one command a line, '#' starts a
// comment. Words are separated by blanks; a word in double quotes may hold
// blanks and '#', with \" and \\ inside the quotes for a quote and a
// backslash. A whole script is checked before anything runs.
#ifndef ZORPA_SIM_SESSION_SCRIPT_H
#define ZORPA_SIM_SESSION_SCRIPT_H

#include "sim/session/session.h"
#include "sim/shared/errors.h"

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct Command {
    enum class Kind {
        Launch,
        PowerOn,
        Reset,
        Press,
        Hold,
        Release,
        HoldCat, // CAT, which the launcher reads as a program starts
        ReleaseCat,
        Touch,
        Untouch,
        Run,
        Screenshot,
        Install,
        Remove,
        Copy,
        SaveState,
        LoadState
    };
    Kind kind;
    int line = 0;
    std::string where; // "script.txt:3", for messages about the command
    Key key = Key::Esc;
    int times = 1;
    uint16_t x = 0, y = 0;
    std::string file; // a screenshot's or state's host file, or the handheld path of the rest
    std::string host; // the host file a copy reads
    // A copy's bytes when they are known (a saved state carries them): the
    // host file is then not read.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// A script line holds at most this many bytes, a script at most this many
// lines: a longer one is refused before anything runs.
const size_t SCRIPT_LINE_BYTES = 1024;
const int SCRIPT_LINES = 100000;
// One press takes up to a frame and a wait of the program (about 2 ms
// natively), so the presses a script asks for are bounded: one line's
// `press KEY N` at most PRESS_TIMES_MAX, a script's presses, holds and
// touches SCRIPT_PRESSES in all.
const int PRESS_TIMES_MAX = 1000;
const int SCRIPT_PRESSES = 10000;
// A handheld path a script or a saved state names holds at most this many
// characters, as the handheld's own paths do.
const size_t HANDHELD_PATH_CHARS = 127;
// True when `path` is a handheld path below `below` ("/documents/" or "/"):
// its parts neither empty, "." nor "..", no NUL, and at most
// HANDHELD_PATH_CHARS characters in all. The one check of the handheld paths
// scripts and saved states name.
bool handheldPathBelow(const std::string& path, const std::string& below);

// Parses a script, reading it line by line; `name` is used in error
// messages. Throws InputError.
std::vector<Command> parseScript(std::istream& in, const std::string& name);
// The words of a script line, up to its comment, into `out`: blanks separate
// them; a word in double quotes may hold blanks and '#', with \" \\ and \xNN
// (two hexadecimal digits: any byte, a line break or a tab among them)
// inside. Returns the line's problem (a stray or unclosed quote, another
// escape), empty when there is none.
std::string splitWords(const std::string& line, std::vector<std::string>& out);
// `word` as a script word that splitWords reads back the same, whatever
// bytes it holds: as it stands when it can, else quoted with escapes.
std::string spelled(const std::string& word);
// The text of a command, as a script would spell it (a word quoted when it
// needs to be).
std::string commandText(const Command& command);
// True when commandText(command) reads back as the same command: false for
// one a script cannot spell (a line over SCRIPT_LINE_BYTES).
bool spellable(const Command& command);

// Runs the commands on a session; `screenshot` writes the screen to a file
// (throwing SetupError when it cannot). A command that cannot be done ends
// the run with an InputError naming its line.
void runScript(Session& session, const std::vector<Command>& commands,
               const std::function<void(const std::string&)>& screenshot);
// Runs one command. Each command that changes the handheld is kept in the
// session's record as a line, for save-state (saved_state.h); load-state
// places a state's store and runs its lines.
void runCommand(Session& session, const Command& command,
                const std::function<void(const std::string&)>& screenshot);

} // namespace sim

#endif
