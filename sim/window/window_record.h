// Where the window's files go: the recording of a session (its script, the
// store as it was at the start, and a replay line that can be pasted as it
// stands) and the screenshots' folder.
#ifndef ZORPA_SIM_WINDOW_RECORD_H
#define ZORPA_SIM_WINDOW_RECORD_H

#include "sim/session/options.h"
#include "sim/session/script.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text);
// The folder beside a recording that holds the store as it was at the start
// ("FILE.store"), the one a replay runs on ("FILE.replay"), and the one
// that keeps a copy of each file dropped on the window ("FILE.files").
std::string recordedStore(const std::string& record);
std::string replayStore(const std::string& record);
std::string keptFiles(const std::string& record);
// The command that replays a recording headless to the same screen and
// store: a fresh copy of the recorded store, then zorpa-sim by its full path.
std::string replayLine(const Options& options, const std::string& simPath);
// This program's own full path ("zorpa-sim" when it cannot be told).
std::string ownPath();

// A recording being written: the script file and the store copy beside it.
class Recording {
  public:
    // Copies the store folder and begins the script with its header, whose
    // replay line runs `simPath`. Throws InputError when either cannot be
    // written.
    explicit Recording(const Options& options, const std::string& simPath = ownPath());
    std::ofstream& script() { return script_; }
    // Starts over on an empty store (a fresh handheld): the script is
    // begun again, the store copy emptied and the kept files removed.
    void restart();
    // Keeps a copy of a dropped file's bytes beside the recording, named
    // after `name` and numbered in order ("FILE.files/1-name.tns"), so that
    // the replay does not depend on the original staying where it was.
    // Returns the copy's absolute path. Throws SetupError when it cannot be
    // written (and the recording is no longer good).
    std::string keep(const std::string& name, const std::vector<uint8_t>& bytes);
    // False when something could not be written.
    bool good() const { return static_cast<bool>(script_) && !keepFailed_; }

  private:
    void begin();
    Options options_;
    std::string simPath_;
    std::ofstream script_;
    int kept_ = 0;            // files kept since the recording (re)started
    bool keepFailed_ = false; // a dropped file could not be kept
};

// Writes commands as script lines. A hold directly followed by the release
// of the same key is written as a press, and presses of one key in a row as
// "press KEY N": exactly what the session does for those commands, so the
// script replays the same steps.
class ScriptRecorder {
  public:
    explicit ScriptRecorder(std::ostream& out) : out_(out) {}
    ~ScriptRecorder() { finish(); }
    ScriptRecorder(const ScriptRecorder&) = delete;
    ScriptRecorder& operator=(const ScriptRecorder&) = delete;

    void add(const Command& command);
    // A comment line, after every command added so far.
    void note(const std::string& text);
    // Writes what is still held back for merging.
    void finish();
    // Forgets what is held back, unwritten (the recording starts over).
    void discard() { pending_.clear(); }

  private:
    void write(const Command& command);
    void flushSettled();

    std::ostream& out_;
    std::deque<Command> pending_; // the last commands, while they may still merge
};

// The screenshots' folder: --shots, else $XDG_PICTURES_DIR/zorpa, else
// ~/Pictures/zorpa; never the current folder unasked: empty when there is
// neither (F12 then says so).
std::string shotsFolder(const Options& options);

} // namespace sim

#endif
