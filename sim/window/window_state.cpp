// The window driver's saved states: saved at the screen a paused program is
// held at, and loaded in place of the handheld, on the driver's thread.
#include "sim/window/window_driver.h"

#include "sim/shared/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "sim/session/saved_state.h"

namespace sim {

std::string WindowDriver::stateNote(const std::string& done, const std::string& file, size_t lines,
                                    uint64_t pausedAt) {
    std::string extent = std::to_string(lines) + " commands from the store as it began";
    if (pausedAt != 0) {
        extent += ", held at screen " + std::to_string(pausedAt) + " of the last";
    }
    return done + " " + shown(file) + " (" + extent + ")";
}

void WindowDriver::saveState(const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        if (paused_ && running_) {
            // The program is held (or about to be) at a screen of the
            // running command: saved there (holdWhilePaused).
            heldSave_ = file;
            gate_.notify_all();
            return;
        }
    }
    Command c;
    c.kind = Command::Kind::SaveState;
    c.file = file;
    submit(c);
}

namespace {
const char STATE_FILE_HEAD[] = "zorpa-state-";
const char STATE_FILE_TAIL[] = ".txt";
} // namespace

std::string stateFileName(int n) {
    return STATE_FILE_HEAD + std::to_string(n) + STATE_FILE_TAIL;
}

int stateFileNumber(const std::string& name) {
    const std::string head = STATE_FILE_HEAD, tail = STATE_FILE_TAIL;
    const size_t digits = name.size() - std::min(name.size(), head.size() + tail.size());
    const std::string number = name.substr(std::min(name.size(), head.size()), digits);
    uint64_t v = 0;
    if (name != head + number + tail || !readNumber(number, 1, INT32_MAX, v).empty() ||
        number != std::to_string(v)) {
        return 0;
    }
    return static_cast<int>(v);
}

std::string WindowDriver::saveStateInFolder(const std::string& folder) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // A save queued behind a running command is written only when the
    // command ends: the names given count as taken from the moment given.
    int first = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = nextStateNumber_;
    }
    for (int n = first; n <= STATE_FILE_NUMBER_MAX; ++n) {
        std::string file = folder + "/" + stateFileName(n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                nextStateNumber_ = n + 1;
            }
            saveState(file);
            return file;
        }
    }
    return "";
}

// Writes the state as the session stands now, on the driver's thread: held
// at a screen inside a command, or between commands.
void WindowDriver::saveHeld(const std::string& file) {
    std::string note;
    try {
        SavedState state = stateOf(session_);
        writeStateFile(file, state);
        note = stateNote("state saved to", file, state.lines.size(), state.pausedAt);
    } catch (const SetupError& e) {
        note = e.what();
    }
    setNote(note);
}

void WindowDriver::loadState(const std::string& file) {
    setPaused(false); // a program held inside a command runs on to its end first
    Command c;
    c.kind = Command::Kind::LoadState;
    c.file = file;
    submit(c);
}

// The session's pacer from the screen a loaded state was held at: that
// first screen pauses the handheld, and the window paces it from there as
// any other.
void WindowDriver::holdLoadedState(bool programFrame) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loadedNote_.empty()) {
            first = true;
            paused_ = true;
            steps_ = 0;
            runToWait_ = false;
            view_.note = loadedNote_;
            loadedNote_.clear();
        }
    }
    if (first) {
        takeView();
        wake();
    }
    pace(programFrame);
}

// The load-state command in the window: the state read and checked, then
// the handheld made anew with its store and its lines replayed. Returns the
// one line that refuses or stops it, empty when it loaded; `loaded` tells
// whether the handheld was replaced at all.
std::string WindowDriver::replaceByState(const std::string& file, bool& loaded) {
    loaded = false;
    SavedState state;
    try {
        state = readStateFile(file);
    } catch (const InputError& e) {
        return e.what();
    }
    std::string options = stateOptionsRefusal(device_.config(), state);
    if (!options.empty()) {
        return "load-state: " + shown(file) + " not loaded: " + options +
               " (the window keeps the ones it was started with)";
    }
    if (!emptyStore(device_.store())) {
        return "load-state: " + shown(file) + " not loaded: some files could not be removed";
    }
    loaded = true;
    session_.renew(); // the narrator forgets the old handheld at its Renewed event
    if (recorder_) {
        recorder_->discard();
    }
    if (restartRecording_) {
        restartRecording_();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.announcement.clear(); // the news of the handheld that went
        view_.keyToFrame.reset();
        loadedNote_ = state.pausedAt == 0 ? ""
                                          : stateNote("state loaded from", file, state.lines.size(),
                                                      state.pausedAt) +
                                                ": paused there";
    }
    try {
        placeStateStore(session_, state);
        replayState(
            session_, state, file, [this](bool programFrame) { holdLoadedState(programFrame); },
            [](const std::string&) {});
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        loadedNote_.clear();
        return std::string(e.what()) + " (the handheld is as far as the state went)";
    }
    return "";
}

} // namespace sim
