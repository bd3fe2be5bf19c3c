// A simulated handheld with a program on it, driven step by step: the
// launcher's starts, the user's keys and resets, and runs of the program
// until it waits for a key, freezes or ends.
//
// The program runs on a stack of its own (program_stack.h), switched to and
// from on the caller's thread: strictly in turn with the caller, so a
// session is deterministic (the same steps on the same store give the same
// bytes), and without a thread of its own.
#ifndef ZORPA_SIM_SESSION_SESSION_H
#define ZORPA_SIM_SESSION_SESSION_H

#include "sim/device/device.h"
#include "sim/engines/engine.h"
#include "sim/session/program_stack.h"
#include "sim/shared/errors.h"
#include "sim/shared/host_file.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The session counts a program as waiting for a key once it has
// read the keypad or pad this many times with no new input and no new frame.
const int IDLE_POLLS = 400;
// A run stops after this many frames even if the program never waits (a
// held key, or a search that never ends).
const int RUN_FRAME_LIMIT = 2000;

// Where the launcher looks for the program and its startup programs.
extern const char PROGRAM_PATH[]; // "/documents/ndless/zorpa.tns"
extern const char STARTUP_DIR[];  // "/documents/ndless/startup"

// One folder or file of a store, by handheld path.
struct StoreEntry {
    std::string path;
    bool folder = false;
    std::vector<uint8_t> bytes;
    // A file larger than a saved state holds (PROGRAM_FILE_LIMIT): its size,
    // its bytes left unread.
    uint64_t unreadSize = 0;
};

// What a saved state (saved_state.h) holds of a session: the store as it
// was when the first command ran, and the commands run since, as script
// lines. The script runner (script.h) keeps it.
struct SessionRecord {
    bool begun = false;
    std::vector<StoreEntry> store;
    std::vector<std::string> lines;
    // The bytes each `copy` line put on the handheld, in the order of those
    // lines, so that a state replays them without its host files.
    std::vector<std::vector<uint8_t>> copies;
    // The command under way (its line, and for a copy its bytes), kept while
    // it runs: a state saved while the program is held in it holds it too.
    std::string running;
};

class Session {
  public:
    // Holds the store's lock while it lives; throws std::runtime_error when
    // another session holds it.
    Session(const DeviceConfig& config, std::unique_ptr<Engine> engine);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Device& device() { return device_; }
    Engine& engine() { return *engine_; }

    // The file browser's start of the program file this session runs: placed
    // first if absent, and put in place of another program file found there
    // (a note says so). Throws SetupError when it cannot be placed.
    void launch();
    // Copies the program file to a handheld path (the user's copy to the
    // handheld), say into the startup folder. Throws SetupError when the
    // file cannot be written.
    void install(const std::string& path);
    // The user's removal of a file or an empty folder of the handheld.
    // Throws SetupError naming the path when it is missing, a folder that
    // is not empty, refused by the store, or cannot be removed.
    void remove(const std::string& path);
    // The user's copy of a host file onto the handheld at `path` (a script's
    // copy). The host file must be a regular file of at
    // most PROGRAM_FILE_LIMIT bytes; it is opened so that a FIFO or device
    // never blocks, and checked before a byte is read. Returns the bytes
    // copied. Throws SetupError naming the path that failed.
    std::vector<uint8_t> copyIn(const std::string& hostFile, const std::string& path);
    // The launcher's start of the startup programs, one at a time.
    void powerOn();
    // The reset button, then power-on.
    void reset();
    // Press and release, N times: the program runs until it has reacted
    // (its next frame) or waited, with the key down; then until it waits.
    void press(Key key, int times = 1);
    void hold(Key key);
    void release(Key key);
    void touch(uint16_t x, uint16_t y);
    void untouch();
    // Lets the program run until it waits for a key, freezes or ends.
    void run();
    // A new handheld in place of this one, as the session was made: the
    // program switched off and unwound, the device renewed (Device::renew),
    // no startup program left, the record empty. The store's files stay:
    // the caller empties the store first when it wants it empty.
    void renew();
    // Writes `bytes` to the handheld at `path` (a copy whose bytes are
    // known: a saved state's). Throws SetupError naming the path.
    void copyBytes(const std::vector<uint8_t>& bytes, const std::string& path);

    // The start of a command (a script line): the screens it shows are
    // counted from here.
    void beginCommand() { screensThisCommand_ = 0; }
    // The screens shown (the pacer's calls, paced or not) since the command
    // began: the point a program held at a screen is at, within its command.
    uint64_t screensThisCommand() const { return screensThisCommand_; }

    // Paces the screens: called on the program's stack at the session's
    // pause point of each screen shown, a frame the program copied
    // (`programFrame`) or a screen it drew on straight, which the copy that
    // follows covers at once. A front end that shows the screens (the
    // window) holds the program there to keep to its speed or while paused;
    // none: the program runs on at once. Set it while no command runs.
    void setPacer(std::function<void(bool programFrame)> pacer) { pacer_ = std::move(pacer); }
    const std::function<void(bool programFrame)>& pacer() const { return pacer_; }

    SessionRecord& record() { return record_; }

    // True while a program is started and has neither returned nor halted.
    bool programRunning() const;

    // The first thing of the run the simulator refused or could not do
    // without stopping (a store entry it refuses, a startup program too
    // large to start), and how many there were; empty when none.
    const std::string& firstProblem() const { return firstProblem_; }
    int problems() const { return problems_; }

  private:
    enum class Goal { UntilIdle, UntilFrameOrIdle };
    enum class Thread { None, Running, Paused, Finished };

    void start(const std::string& path, bool atPowerOn);
    void settle();
    void resumeAndWait(Goal goal);
    void finishThread();
    void switchOff(const std::string& why);
    void runProgramStack(const std::function<void()>& step);
    void pausePoint(Device::PauseAt at);
    void startNextStartupProgram();
    void collectStartupPrograms(const std::string& folder, std::vector<std::string>& out,
                                int depth);
    void problem(const std::string& text);
    bool stuck() const;

    Device device_;
    std::unique_ptr<Engine> engine_;
    std::deque<std::string> pendingStartup_;

    ProgramStack stack_;
    Thread threadState_ = Thread::None; // the program's, on its stack
    Goal goal_ = Goal::UntilIdle;
    int framesThisRun_ = 0;
    uint64_t screensThisCommand_ = 0; // see screensThisCommand()
    std::string firstProblem_;
    int problems_ = 0;
    std::string lastRefusal_; // the store's reason for its latest refusal
    std::function<void(bool)> pacer_;
    SessionRecord record_;
};

} // namespace sim

#endif
