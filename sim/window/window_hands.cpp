// The user's hands on the handheld and its store, through the window's
// driver (window_driver.h): a file removed or dropped, Fresh and the reset
// button, each carried out in turn on the driver's thread. A change to the
// store runs as the script command that spells it, through the session's
// runCommand, so that the session's record keeps it as a script's would;
// the recording writes it as that command, or says why it cannot.
#include "sim/window/window_driver.h"

#include "sim/session/saved_state.h"
#include "sim/shared/host_file.h"

#include <filesystem>

namespace sim {

// Carries out a change made by hand as the command a script spells for it;
// a failure becomes the strip's message. True when it was done.
bool WindowDriver::runByHand(const Command& command) {
    try {
        runCommand(session_, command, [](const std::string&) {});
    } catch (const SetupError& e) {
        setNote(e.what());
        return false;
    }
    return true;
}

void WindowDriver::removeFile(const std::string& path) {
    Command c;
    c.kind = Command::Kind::Remove;
    c.file = path;
    enqueue({Job::of([this, c] {
        // Told once, by the log's line of the removal.
        if (runByHand(c)) {
            record(c, "removed by hand: " + shown(c.file));
        }
    })});
}

void WindowDriver::copyIn(const std::string& hostFile, const std::string& target) {
    enqueue({Job::of([this, hostFile, target] {
        std::vector<uint8_t> bytes;
        try {
            bytes = readHostFile(hostFile, "copy");
        } catch (const SetupError& e) {
            setNote(e.what());
            return;
        }
        // The program itself is an install; another file a copy that
        // carries its bytes, so that a saved state replays it without the
        // host file.
        Command c;
        bool program = bytes == session_.engine().programFile();
        c.kind = program ? Command::Kind::Install : Command::Kind::Copy;
        c.file = target;
        if (!program) {
            c.host = hostFile;
            c.bytes = std::make_shared<const std::vector<uint8_t>>(bytes);
        }
        if (!runByHand(c)) {
            return;
        }
        // Told once, by the log's line of the copy.
        publish(narrator_->tellCopiedIn(target));
        recordCopy(c, hostFile, bytes);
    })});
}

// The recording's line of a copy by hand: an install as it stands; another
// file replays as a copy of the bytes `keepCopy_` keeps beside the
// recording, or is noted as not replayed when none is kept.
void WindowDriver::recordCopy(Command command, const std::string& hostFile,
                              const std::vector<uint8_t>& bytes) {
    if (!recorder_) {
        return;
    }
    const std::string unkept = "copied by hand: " + shown(hostFile) + " to " + shown(command.file);
    if (command.kind == Command::Kind::Copy) {
        std::function<std::string(const std::string&, const std::vector<uint8_t>&)> keep;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep = keepCopy_;
        }
        command.bytes.reset();
        command.host.clear();
        try {
            command.host =
                keep ? keep(std::filesystem::path(hostFile).filename().string(), bytes) : "";
        } catch (const std::exception& e) {
            setNote(e.what());
        }
        if (command.host.empty()) {
            recorder_->note(unkept + " (no copy kept, not replayed)");
            return;
        }
    }
    record(command, unkept);
}

void WindowDriver::pressReset(bool holdingEsc) {
    Command reset;
    reset.kind = Command::Kind::Reset;
    if (!holdingEsc) {
        enqueue({Job::of(reset)}, Joining::Interrupting);
        return;
    }
    Command hold;
    hold.kind = Command::Kind::Hold;
    hold.key = Key::Esc;
    Command release = hold;
    release.kind = Command::Kind::Release;
    enqueue({Job::of(hold), Job::of(reset), Job::of(release)}, Joining::Interrupting);
}

void WindowDriver::freshHandheld() {
    setPaused(false); // a paused program must unwind for the reset
    // At once, as a reset: the command under way is stopped where it is.
    enqueue({Job::of([this] {
                bool empty = emptyStore(device_.store());
                // A new handheld, made as a loaded state makes one: the clock at its
                // power-on word, every count and model's draw afresh.
                session_.renew();
                // A saved state begins here, with the store as Fresh left it.
                session_.record() =
                    SessionRecord{true, storeContents(device_.store().root()), {}, {}, {}};
                if (recorder_) {
                    recorder_->discard();
                }
                if (restartRecording_) {
                    restartRecording_();
                }
                device_.note(
                    empty ? "fresh handheld: the store is empty, the clock at its power-on word"
                          : "fresh handheld: some files could not be removed");
            })},
            Joining::Interrupting);
}

// Writes a change made by hand as its command, or, when a script cannot
// spell it, as the comment `otherwise` saying it is not replayed.
void WindowDriver::record(const Command& command, const std::string& otherwise) {
    if (!recorder_) {
        return;
    }
    if (spellable(command)) {
        recorder_->add(command);
    } else {
        recorder_->note(otherwise + " (a path a script cannot spell, not replayed)");
    }
}

void WindowDriver::setKeepCopy(
    std::function<std::string(const std::string&, const std::vector<uint8_t>&)> keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepCopy_ = std::move(keep);
}

void WindowDriver::setRestartRecording(std::function<void()> restart) {
    std::lock_guard<std::mutex> lock(mutex_);
    restartRecording_ = std::move(restart);
}

// Queued like a command, so that the script is only ever written on the
// driver's thread: a note asked for while a command runs (a paused
// handheld's screenshot) follows that command.
void WindowDriver::recordNote(const std::string& text) {
    enqueue({Job::of([this, text] {
        if (recorder_) {
            recorder_->note(text);
        }
    })});
}

} // namespace sim
