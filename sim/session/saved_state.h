// Saved states of the simulated handheld. The native engine's program runs
// on a stack of its own, so a running program cannot be written down; a
// state instead holds the handheld's options, the store as it was when the
// session's first command ran, and the commands run since, as script lines.
// Loading one rebuilds that store in the session's own store folder and runs
// the lines again, which gives the same store, clock word, boot and freeze
// counts, frame and paused point: a session is deterministic.
//
// The file is text: "zorpa-state 2", the options ("model", "keypad",
// "clock", "freeze-at", "freeze-model", "errors", and "launcher-revision"
// when it is not the usual one; saved_state_options.h), the store ("dir PATH",
// "file PATH SIZE HEX", each PATH a script word: quoted, with escapes, when
// it holds a blank, a quote or a control byte), the commands ("line TEXT",
// a script line, whose words are spelled the same way), each `copy` line
// followed by the bytes it copied ("bytes SIZE HEX"), and "end". A state
// taken while the program was held inside its last command says at which
// of that command's screens ("paused-at N"). Version 1 files (no bytes, no
// paused point) still load: their `copy` lines read their host files again.
#ifndef ZORPA_SIM_SESSION_SAVED_STATE_H
#define ZORPA_SIM_SESSION_SAVED_STATE_H

#include "sim/session/session.h"

#include <functional>
#include <string>
#include <vector>

namespace sim {

// The first line of a state file, naming the format and its version.
extern const char STATE_HEADER[]; // "zorpa-state 2"
// The first line of the older version still read.
extern const char STATE_HEADER_1[]; // "zorpa-state 1"
// True when `firstLine` is the first line of a state file of a version read.
bool isStateHeader(const std::string& firstLine);
// True when the host file is a regular file whose first line is a state's
// (whatever its name); reads no more than that line, and never blocks on a
// FIFO or a device.
bool isStateFile(const std::string& file);
// A state holds at most this many store entries and command lines; each
// file is at most PROGRAM_FILE_LIMIT bytes.
const size_t STATE_ENTRIES = 4096;
const size_t STATE_LINES = 100000;
// A state file is at most this many bytes, checked before it is read.
const uint64_t SAVED_STATE_BYTES = uint64_t(64) << 20;

struct SavedState {
    // The handheld's options, one line each (saved_state_options.h); the
    // store folder is the loading session's own and stays empty.
    DeviceConfig device;
    std::vector<StoreEntry> store;
    std::vector<std::string> lines;
    // The bytes of each `copy` line, in order (version 2); a version 1 state
    // has none, and its copies read their host files.
    std::vector<std::vector<uint8_t>> copies;
    int version = 2;
    // Taken while the program was held inside the last line: the screen of
    // that line it was held at (Session::screensThisCommand); 0: after it.
    uint64_t pausedAt = 0;
};

// The folders and regular files of a store folder, by handheld path, in a
// fixed order; anything else (a link, a device) is left out.
std::vector<StoreEntry> storeContents(const std::string& storeDir);
// The session's state: its options and record. Empty record: the store now.
SavedState stateOf(Session& session);
// Writes a state to a host file, beside it first and then renamed over it.
// Throws SetupError naming the file.
void writeStateFile(const std::string& file, const SavedState& state);
// Reads a state file and checks it whole, so that a caller may empty a store
// for it: a damaged or hostile file (bad header, a path outside /documents/,
// a size over the bound, a NUL in a name, bad hex, a path named twice or
// inside a file, a line that is not a command a state may run) is refused
// with one line. Throws InputError.
SavedState readStateFile(const std::string& file);
// Puts a state's store in place in the session's store folder. The session
// must have the state's options and a store with no files and must not have
// run a command yet; otherwise, and when a file cannot be written, throws
// SetupError with the reason. The caller then runs the lines (replayState).
void placeStateStore(Session& session, const SavedState& state);
// Why a handheld made with `config` cannot take the state (its options
// differ, named as the command line gives them); empty when it can.
std::string stateOptionsRefusal(const DeviceConfig& config, const SavedState& state);
// Runs a placed state's lines unpaced, as they ran; `file` names it in
// messages. A state held inside its last line: that line's screens from
// the held one on go to `heldPacer` (the window holds the program there,
// paused); null: the line runs on to its end. The session's pacer is put
// back after. Throws SetupError when a line is not one a state may hold
// or cannot be done.
void replayState(Session& session, const SavedState& state, const std::string& file,
                 const std::function<void(bool programFrame)>& heldPacer,
                 const std::function<void(const std::string&)>& screenshot);

} // namespace sim

#endif
