#include "sim/session/session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

const char PROGRAM_PATH[] = "/documents/ndless/zorpa.tns";
const char STARTUP_DIR[] = "/documents/ndless/startup";

namespace {
// The launcher takes at most this many entries of one folder.
const size_t STARTUP_ENTRIES_PER_FOLDER = 100;
// ... and goes at most this many folders down (z/ is one), so a hostile
// store of nested folders cannot exhaust the stack.
const int STARTUP_DEPTH = 8;
// Problems beyond this many are counted but not noted in the events, so a
// program that retries a refused open forever cannot flood the log.
const int NOTED_PROBLEMS = 20;
} // namespace

Session::Session(const DeviceConfig& config, std::unique_ptr<Engine> engine)
    : device_(config), engine_(std::move(engine)) {
    device_.setPausePoint([this](Device::PauseAt at) { pausePoint(at); });
    device_.store().setRefusalSink([this](const std::string& reason) {
        lastRefusal_ = reason;
        problem("the store refuses " + reason);
    });
    device_.store().setFailureSink([this](const std::string& reason) { problem(reason); });
    device_.store().lockForSession(); // one session a store
}

void Session::problem(const std::string& text) {
    if (problems_++ == 0) {
        firstProblem_ = text;
    }
    if (problems_ <= NOTED_PROBLEMS) {
        device_.note(text);
    } else if (problems_ == NOTED_PROBLEMS + 1) {
        device_.note("further problems are counted, not noted");
    }
}

// A frozen or hung handheld answers nothing until reset.
bool Session::stuck() const {
    return device_.runState() == RunState::Frozen || device_.runState() == RunState::Hung;
}

Session::~Session() {
    switchOff("simulator closed");
}

// Switches the handheld off under a program still on its stack, and lets
// the program unwind.
void Session::switchOff(const std::string& why) {
    if (threadState_ == Thread::Paused || threadState_ == Thread::Running) {
        device_.halt(RunState::Off, why);
        resumeAndWait(Goal::UntilIdle);
    }
    finishThread();
}

void Session::renew() {
    std::function<void(bool)> pacer = std::move(pacer_);
    pacer_ = nullptr; // the program unwinds at once
    switchOff("a new handheld");
    pacer_ = std::move(pacer);
    pendingStartup_.clear();
    device_.renew();
    record_ = SessionRecord{};
    screensThisCommand_ = 0;
}

bool Session::programRunning() const {
    return threadState_ == Thread::Paused || threadState_ == Thread::Running;
}

// Called on the program's stack at every key read and screen shown. A
// screen is paced first; control goes back to the session's caller when the
// goal of the current run is reached.
void Session::pausePoint(Device::PauseAt at) {
    if (at != Device::PauseAt::KeyRead) {
        ++screensThisCommand_;
        if (pacer_) {
            pacer_(at == Device::PauseAt::FrameCopied);
        }
    }
    if (at == Device::PauseAt::ScreenDrawn) {
        return;
    }
    bool pause = false;
    if (at == Device::PauseAt::FrameCopied) {
        ++framesThisRun_;
        pause = goal_ == Goal::UntilFrameOrIdle || framesThisRun_ >= RUN_FRAME_LIMIT;
    } else {
        pause = device_.pollsSinceChange() >= IDLE_POLLS;
    }
    if (!pause) {
        return;
    }
    threadState_ = Thread::Paused;
    stack_.yield();
    threadState_ = Thread::Running;
}

// Lets the program go on and runs it until it pauses or finishes.
void Session::resumeAndWait(Goal goal) {
    goal_ = goal;
    framesThisRun_ = 0;
    if (threadState_ == Thread::Paused) {
        threadState_ = Thread::Running;
        runProgramStack([this] { stack_.resume(); });
    }
}

// Runs the program's stack by `step` (its start or a resumption) on this
// thread until the program pauses or returns.
void Session::runProgramStack(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        threadState_ = Thread::Finished;
        throw;
    }
    if (!stack_.suspended()) {
        threadState_ = Thread::Finished;
    }
}

void Session::finishThread() {
    threadState_ = Thread::None;
}

// Starts the program file at `path` on the program's stack, with the launcher's
// argv, and runs it until it first waits, freezes or ends.
void Session::start(const std::string& path, bool atPowerOn) {
    finishThread();
    std::string why;
    int refusedBefore = device_.store().refusals();
    auto file = device_.store().readAll(path, &why, PROGRAM_FILE_LIMIT);
    if (!file) {
        // A refusal is noted by the store itself.
        if (device_.store().refusals() == refusedBefore && device_.store().exists(path)) {
            problem(shown(path) + " not started: " + why);
        }
        return;
    }
    if (!isProgramFile(*file)) {
        return;
    }
    device_.beginBoot(atPowerOn);
    std::vector<std::string> argv{path};
    if (atPowerOn) {
        // Startup programs get their path relative to the documents folder.
        argv[0] = "." + path.substr(std::string("/documents").size());
    }
    threadState_ = Thread::Running;
    goal_ = Goal::UntilIdle;
    framesThisRun_ = 0;
    runProgramStack([this, &file, &argv] {
        stack_.start([this, f = std::move(*file), argv] {
            // The launcher's own part of the start comes first, on the
            // program's stack: its key reads are pause points too.
            if (device_.launcherStart(f)) {
                engine_->runProgram(device_, f, argv);
            }
        });
    });
    settle();
}

// After a run: a finished program lets the launcher start the next startup
// program; a frozen or faulted handheld stops the rest.
void Session::settle() {
    if (threadState_ != Thread::Finished) {
        return;
    }
    finishThread();
    if (device_.runState() != RunState::Returned) {
        pendingStartup_.clear();
        return;
    }
    startNextStartupProgram();
}

void Session::startNextStartupProgram() {
    if (pendingStartup_.empty()) {
        return;
    }
    std::string next = pendingStartup_.front();
    pendingStartup_.pop_front();
    start(next, true);
}

// The startup folder's files in byte order, depth first, at most STARTUP_ENTRIES_PER_FOLDER of a
// folder and STARTUP_DEPTH folders deep.
void Session::collectStartupPrograms(const std::string& folder, std::vector<std::string>& out,
                                     int depth) {
    if (depth > STARTUP_DEPTH) {
        problem("power-on: " + shown(folder) + " lies more than " + std::to_string(STARTUP_DEPTH) +
                " folders deep in the startup folder; not searched");
        return;
    }
    auto names = device_.store().list(folder);
    if (!names) {
        return;
    }
    if (names->size() > STARTUP_ENTRIES_PER_FOLDER) {
        names->resize(STARTUP_ENTRIES_PER_FOLDER);
    }
    for (const auto& name : *names) {
        std::string path = folder + "/" + name;
        if (device_.store().isDir(path)) {
            collectStartupPrograms(path, out, depth + 1);
        } else {
            out.push_back(path);
        }
    }
}

void Session::launch() {
    // The file browser is not reachable while a program runs, nor on a
    // frozen or hung handheld (reset first).
    if (programRunning() || stuck()) {
        return;
    }
    FileStore& store = device_.store();
    std::vector<uint8_t> own = engine_->programFile();
    std::string why;
    int refusedBefore = store.refusals();
    auto present = store.readAll(PROGRAM_PATH, &why, PROGRAM_FILE_LIMIT);
    if (store.refusals() != refusedBefore) {
        throw SetupError("launch: the store refuses " + why);
    }
    bool stale =
        !present || !isProgramFile(*present) || (engine_->runsFileBytes() && *present != own);
    if (stale) {
        if (store.exists(PROGRAM_PATH)) {
            device_.note(std::string("launch: ") + PROGRAM_PATH +
                         " in the store is not the program file this run uses; replaced");
        }
        if (!store.writeAll(PROGRAM_PATH, own, &why)) {
            throw SetupError("launch: cannot write " + why);
        }
    }
    start(PROGRAM_PATH, false);
}

void Session::install(const std::string& path) {
    std::string why;
    if (!device_.store().writeAll(path, engine_->programFile(), &why)) {
        throw SetupError("install: cannot write " + why);
    }
}

void Session::remove(const std::string& path) {
    FileStore& store = device_.store();
    int refusedBefore = store.refusals();
    bool done = false;
    if (store.isDir(path)) {
        auto names = store.list(path);
        if (names && !names->empty()) {
            throw SetupError("remove: " + shown(path) + " is a folder that is not empty");
        }
        done = store.removeDir(path);
    } else {
        done = store.remove(path);
    }
    int err = errno; // the removal's, before the look-ups below
    if (done) {
        return;
    }
    if (store.refusals() != refusedBefore) {
        throw SetupError("remove: the store refuses " + lastRefusal_);
    }
    if (!store.exists(path)) {
        throw SetupError("remove: " + shown(path) + ": no such file or folder");
    }
    throw SetupError("remove: cannot remove " + shown(path) + ": " + std::strerror(err));
}

std::vector<uint8_t> Session::copyIn(const std::string& hostFile, const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(hostFile, "copy");
    copyBytes(bytes, path);
    return bytes;
}

void Session::copyBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::string why;
    if (!device_.store().writeAll(path, bytes, &why)) {
        throw SetupError("copy: cannot write " + why);
    }
}

void Session::powerOn() {
    if (programRunning() || stuck()) {
        return;
    }
    pendingStartup_.clear();
    if (device_.keyDown(Key::Esc)) {
        return; // a held Esc skips every startup program
    }
    std::vector<std::string> programs;
    collectStartupPrograms(STARTUP_DIR, programs, 0);
    for (const auto& p : programs) {
        std::string why;
        int refusedBefore = device_.store().refusals();
        auto bytes = device_.store().readAll(p, &why, PROGRAM_FILE_LIMIT);
        if (bytes && isProgramFile(*bytes)) {
            pendingStartup_.push_back(p);
        } else if (!bytes && device_.store().refusals() == refusedBefore) {
            problem("power-on: " + shown(p) + " not started: " + why);
        }
    }
    startNextStartupProgram();
}

void Session::reset() {
    device_.pressReset();
    if (programRunning()) {
        resumeAndWait(Goal::UntilIdle); // the program unwinds at once
    }
    finishThread();
    pendingStartup_.clear();
    powerOn();
}

void Session::run() {
    if (!programRunning()) {
        return;
    }
    resumeAndWait(Goal::UntilIdle);
    settle();
}

void Session::press(Key key, int times) {
    for (int i = 0; i < times; ++i) {
        hold(key);
        release(key);
    }
}

void Session::hold(Key key) {
    device_.setKey(key, true);
    if (programRunning()) {
        resumeAndWait(Goal::UntilFrameOrIdle);
        settle();
    }
}

void Session::release(Key key) {
    device_.setKey(key, false);
    run();
}

void Session::touch(uint16_t x, uint16_t y) {
    device_.touch(x, y);
    if (programRunning()) {
        resumeAndWait(Goal::UntilFrameOrIdle);
        settle();
    }
}

void Session::untouch() {
    device_.untouch();
    run();
}

} // namespace sim
