// The window's hands on the session: the user's actions become script
// commands, carried out in order on the driver's thread, which runs the
// program too (on the program's own stack, sim/session/program_stack.h), so
// that the window stays responsive while the program runs; and written down
// as a script that replays to the same screens. A key press crosses two
// threads: the window's, which submits it, and the driver's.
//
// Nothing here knows about SDL; the window asks for a WindowView, a copy of
// what the handheld shows, taken at moments when the device is at rest.
#ifndef ZORPA_SIM_WINDOW_DRIVER_H
#define ZORPA_SIM_WINDOW_DRIVER_H

#include "sim/session/frame_snapshot.h"
#include "sim/session/narrate.h"
#include "sim/session/script.h"
#include "sim/session/session.h"
#include "sim/window/window_files.h"
#include "sim/window/window_speed.h"
#include "sim/window/window_record.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// What the simulated handheld achieved in the last second: frames drawn,
// and instructions run on an engine that counts them (none on the native
// engine).
struct Rates {
    double frames = 0;
    std::optional<double> instructions;
    bool operator==(const Rates& other) const {
        return frames == other.frames && instructions == other.instructions;
    }
};

// The name F10 gives the `n`th saved state in the screenshots' folder,
// zorpa-state-N.txt (N from 1 to STATE_FILE_NUMBER_MAX, decimal).
std::string stateFileName(int n);
// The N of a file named as stateFileName names one (N from 1, any size an
// int holds), or 0 for any other name (a leading 0, a sign or other words
// around it).
int stateFileNumber(const std::string& name);
// The highest N a saved state's file is given.
const int STATE_FILE_NUMBER_MAX = 9999;

// Lines of the event log the view keeps; older ones scroll away.
const size_t LOG_KEPT = 2000;

// What the window shows of the handheld.
struct WindowView {
    Model model = Model::Colour;
    KeypadKind keypad = KeypadKind::Touchpad;
    std::string store;                    // the host folder that holds the handheld's files
    std::string models;                   // the models that shape a rehearsal, in words
    uint16_t padWidth = 0, padHeight = 0; // the touchpad's extent, in its own units
    FrameSnapshot frame;                  // the LCD's bytes, shared
    std::string dialog;                   // the launcher's dialog over it; empty: none
    uint32_t clock = 0;                   // clock word in force
    Frequencies mhz;                      // its Base, CPU and AHB
    RunState state = RunState::Off;
    std::string faultReason;
    std::optional<int32_t> exitCode;
    int boots = 0;
    int freezes = 0;
    int frames = 0;               // LCD copies since the handheld was made
    bool busy = false;            // a command is being carried out
    std::string note;             // the window's last message ("screenshot: ...")
    std::vector<StoreFile> files; // every file of the store
    std::vector<Told> log;        // the last LOG_KEPT lines told
    uint64_t logTotal = 0;        // lines told since the window opened
    std::string announcement;     // the last announcement, in plain words
    bool paused = false;          // the handheld is held at its next frame
    Speed speed = Speed::One;
    // On an engine that models the handheld's time: the last command's
    // first frame, after that long on the handheld and in the window.
    std::optional<std::pair<double, double>> keyToFrame;
    Rates rates;         // what the handheld achieved in the last second
    uint64_t serial = 0; // grows with every change of the above
};

class WindowDriver {
  public:
    // `record` receives the script (null: nothing is recorded); `trace`
    // prints the narrator's lines as they are told (--trace), the same
    // lines the view's log keeps. The driver observes the device's events
    // until stop(), and the trace goes on after it.
    WindowDriver(Session& session, std::ostream* record, bool trace);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // Queues a command; commands run one after the other, in order.
    void submit(const Command& command);
    // Queues a touch; while the previous touch is still waiting its turn it
    // is moved instead, so a dragging mouse never builds a backlog.
    void submitTouch(uint16_t x, uint16_t y);
    // Queues work that needs the view as it is after every command queued
    // before it (a screenshot); it runs on the driver's thread.
    void submitTask(std::function<void(const WindowView&)> task);
    // True when no command is running or waiting.
    bool idle() const;
    // How long the running command has been going; zero when idle.
    std::chrono::steady_clock::duration busyFor() const;

    WindowView view() const;
    // The rates of the last second, without copying the view.
    Rates rates() const;
    bool paused() const;
    Speed speed() const;
    uint64_t serial() const;
    // Sets the view's note.
    void setNote(const std::string& text);
    // Adds a comment to the recorded script, after the commands queued so
    // far (from any thread: it is queued like a command).
    void recordNote(const std::string& text);
    // Called, on any thread, whenever the view has changed.
    void setWake(std::function<void()> wake);

    // Pause and continue: a paused handheld stops at its next frame (the
    // window stays responsive; commands wait their turn behind it).
    void setPaused(bool paused);
    // While paused: lets the handheld run to its next frame.
    void step();
    // While paused: lets the handheld run until it waits for a key (or
    // freezes or ends), then holds it again.
    void stepToWait();
    void setSpeed(Speed speed);

    // The user's hands on the store, carried out in turn with the commands
    // and run as the commands that replay them, so that a saved state and a
    // recording keep them as a script's: removes a file or an empty folder
    // of the handheld (a script's remove).
    void removeFile(const std::string& path);
    // Empties the store and puts a new handheld in place of this one, as a
    // loaded state does (Session::renew: power-on clock word, every count
    // and model's draw afresh); a recording starts over with it, by
    // `restartRecording`, which the window sets.
    void freshHandheld();
    // The reset button (F5; with Esc held until the launcher has started,
    // F4: the handheld's way out of a startup program that freezes it, as
    // the launcher then skips every startup program): as on the handheld it
    // acts at once, on a program in the
    // middle of a command too, which is switched off where it is (at its
    // next service call or register write, or the screen it is held at).
    // Commands queued before it still run first, in order.
    void pressReset(bool holdingEsc = false);
    // Copies a host file onto the handheld at `target` (a dropped file): a
    // script's install when it is the program itself, else its copy, which
    // a saved state keeps with its bytes and a recording replays from the
    // copy `keepCopy` keeps beside it.
    void copyIn(const std::string& hostFile, const std::string& target);
    // Saves the handheld's state to `file`. A handheld paused inside a
    // command is saved at once, at the screen it is held at, and the state
    // loads to that screen; else the state is saved after the commands
    // queued before it. The strip tells where, or why not.
    void saveState(const std::string& file);
    // F10: saves the state (saveState) to the first zorpa-state-N.txt of
    // `folder` (made if missing) that nothing is at and no earlier save of
    // this driver was given, so that saves queued behind a running command
    // each get a file of their own. Returns the file, or empty when no N up
    // to 9999 is free.
    std::string saveStateInFolder(const std::string& folder);
    // A saved state in place of the handheld: a program paused inside a
    // command is let run to its end first (as for Fresh); then, when the
    // state's options are the window's, the store is emptied, the handheld
    // made anew (Session::renew) and the state replayed unpaced, held
    // paused at its screen when it was saved held inside a command. A
    // recording starts over with it. The strip tells what was loaded, or the
    // one line why not (the store untouched when the file is damaged or its
    // options are not the window's: a window cannot change its model, and
    // so its store, or its other options).
    void loadState(const std::string& file);
    // Called on the driver's thread when a recording must start over.
    void setRestartRecording(std::function<void()> restart);
    // Called on the driver's thread with a dropped file's name and bytes;
    // returns the path of the copy it kept for the replay (throwing when it
    // cannot keep one). Without it a dropped file is only noted.
    void setKeepCopy(
        std::function<std::string(const std::string& name, const std::vector<uint8_t>& bytes)>
            keep);
    // Drops what has not started, waits for the running command, writes the
    // rest of the script and hands the trace back. The session is then the
    // caller's again.
    void stop();

  private:
    // One request on the queue, by its kind: a command (the one kind that
    // runs the program), quick work on the view, or an action on the
    // session with the device at rest.
    struct Job {
        enum class Kind { Command, Task, Action };
        Kind kind = Kind::Action;
        Command command{};                           // Kind::Command
        std::function<void(const WindowView&)> task; // Kind::Task
        std::function<void()> action;                // Kind::Action
        static Job of(const Command& c) { return Job{Kind::Command, c, nullptr, nullptr}; }
        static Job of(std::function<void(const WindowView&)> t) {
            return Job{Kind::Task, Command{}, std::move(t), nullptr};
        }
        static Job of(std::function<void()> a) {
            return Job{Kind::Action, Command{}, nullptr, std::move(a)};
        }
    };
    // How jobs join the queue.
    enum class Joining {
        Behind,      // after every job queued before
        MovingTouch, // a touch: moves the touch waiting last, if any, instead
        // Behind (what was queued before still comes first, in the order
        // the user asked for it), and the command under way stopped, as the
        // handheld's reset button would.
        Interrupting,
    };
    // The one way onto the queue, from any thread; nothing joins once the
    // driver stops.
    void enqueue(std::vector<Job> jobs, Joining how = Joining::Behind);
    void work();
    void runCommandJob(const Command& command);
    std::string replaceByState(const std::string& file, bool& loaded);
    void holdLoadedState(bool programFrame);
    void saveHeld(const std::string& file);
    // The strip's line for a state saved or loaded (`done`: "state saved
    // to"), `lines` commands from the store as it began, and held at screen
    // `pausedAt` of the last (0: after it).
    static std::string stateNote(const std::string& done, const std::string& file, size_t lines,
                                 uint64_t pausedAt);
    bool runByHand(const Command& command);
    void recordCopy(Command command, const std::string& hostFile,
                    const std::vector<uint8_t>& bytes);
    void record(const Command& command, const std::string& otherwise);
    void takeView(); // device at rest; takes mutex_
    // The screen as the device holds it: the last snapshot while the LCD's
    // bytes are the same, else a new one. Only the thread driving the
    // device (the program's or the driver's, in turn) touches it.
    FrameSnapshot shownFrame_;
    void takeFiles();        // lists the whole store
    void takeChangedFiles(); // updates the listing at changedFiles_
    // The panel's files as last listed, and the paths the program changed
    // since (driver's thread).
    std::vector<StoreFile> files_;
    std::set<std::string> changedFiles_;
    void onEvent(const Event& event);
    void pace(bool programFrame); // the session's pacer: each screen shown, driver's thread
    void keepToHandheld(double handheld);
    void holdWhilePaused(std::unique_lock<std::mutex>& lock);
    void publish(const std::vector<Told>& told);
    void printTrace(const std::vector<Told>& told);
    LineFolder traceFolder_; // --trace's lines, folded; the driver's thread
    Rates ratesLocked() const;
    void sampleInstructionsLocked(uint64_t count);
    void wake();

    Session& session_;
    Device& device_;
    bool trace_;
    int observer_ = 0; // our observer of the device's events
    std::optional<ScriptRecorder> recorder_;
    std::function<void()> restartRecording_;
    // Keeps a dropped file's bytes for the replay.
    std::function<std::string(const std::string&, const std::vector<uint8_t>&)> keepCopy_;
    std::shared_ptr<Narrator> narrator_; // shared with the trace after stop()

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool running_ = false;      // a job is being carried out
    bool commandTaken_ = false; // the driver's thread took a command and runs it
    // A reset or Fresh stops the command under way: its pacing waits end,
    // and the device stops the program at its next action.
    bool interrupting_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point startedAt_;
    WindowView view_;
    std::function<void()> wake_;
    std::condition_variable gate_; // the paced frame waits here
    bool paused_ = false;
    // A state to save at the screen the paused program is held at, or when
    // its command ends first.
    std::string heldSave_;
    int nextStateNumber_ = 1; // the lowest N saveStateInFolder may still give
    // The load's line for the strip, shown once it holds at its screen.
    std::string loadedNote_;
    int steps_ = 0;          // frames a paused handheld may still draw
    bool runToWait_ = false; // a paused handheld runs on until it waits
    Speed speed_ = Speed::One;
    std::chrono::steady_clock::time_point lastFrame_;
    HandheldPace handheldPace_; // the frames kept to the handheld's time
    // The handheld's time and the window's at the running command's start,
    // until its first frame.
    std::optional<std::pair<double, std::chrono::steady_clock::time_point>> commandStart_;
    std::deque<std::chrono::steady_clock::time_point> frameTimes_; // of the last second
    // The engine's instruction count when it changed, over the last second
    // and one sample before it (the base of the rate).
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> instructionSamples_;
    std::thread thread_;
};

} // namespace sim

#endif
