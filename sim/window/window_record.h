// Where the window's files go: the recording of a session (its script, the
// store as it was at the start, and a replay line that can be pasted as it
// stands) and the screenshots' folder.
#ifndef ZORPA_SIM_WINDOW_RECORD_H
#define ZORPA_SIM_WINDOW_RECORD_H

#include "sim/cli/options.h"

#include <fstream>
#include <string>

namespace sim {

// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text);
// The folder beside a recording that holds the store as it was at the start
// ("FILE.store"), and the one a replay runs on ("FILE.replay").
std::string recordedStore(const std::string& record);
std::string replayStore(const std::string& record);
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
    // begun again and the store copy emptied.
    void restart();
    // False when something could not be written.
    bool good() const { return static_cast<bool>(script_); }

  private:
    void begin();
    Options options_;
    std::string simPath_;
    std::ofstream script_;
};

// The screenshots' folder: --shots, else $XDG_PICTURES_DIR/zorpa, else
// ~/Pictures/zorpa; never the current folder unasked.
std::string shotsFolder(const Options& options);

} // namespace sim

#endif
