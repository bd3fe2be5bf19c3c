// The window's driver at work (window_driver.h): its thread and its one
// queue of jobs, the commands carried out in turn, pause, step and speed,
// and the end. The view it takes at rest and the log are in
// window_view.cpp, the user's hands on the handheld and the store in
// window_hands.cpp, its pacing in window_pace.cpp, its saved states in
// window_state.cpp.
#include "sim/window/window_driver.h"

#include <cstdio>

namespace sim {

// ---- WindowDriver ----

WindowDriver::WindowDriver(Session& session, std::ostream* record, bool trace)
    : session_(session), device_(session.device()), trace_(trace),
      narrator_(std::make_shared<Narrator>(session.device())) {
    if (record != nullptr) {
        recorder_.emplace(*record);
    }
    view_.model = device_.model();
    view_.keypad = device_.config().keypad;
    view_.store = device_.store().root();
    view_.models = modelsText(device_.config());
    view_.padWidth = device_.padWidth();
    view_.padHeight = device_.padHeight();
    takeFiles();
    takeView();
    observer_ = device_.addObserver([this](const Event& e) { onEvent(e); });
    session_.setPacer([this](bool programFrame) { pace(programFrame); });
    thread_ = std::thread([this] { work(); });
}

WindowDriver::~WindowDriver() {
    stop();
}

void WindowDriver::wake() {
    std::function<void()> w;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        w = wake_;
    }
    if (w) {
        w();
    }
}

void WindowDriver::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            commandTaken_ = job.kind == Job::Kind::Command;
        }
        switch (job.kind) {
        case Job::Kind::Command: {
            runCommandJob(job.command);
            // A reset asked for as the command ended stops nothing after it.
            std::lock_guard<std::mutex> lock(mutex_);
            commandTaken_ = false;
            interrupting_ = false;
            device_.takeBackResetRequest();
            break;
        }
        case Job::Kind::Action:
            job.action();
            publish(narrator_->finish());
            takeFiles();
            takeView();
            wake();
            break;
        case Job::Kind::Task:
            // Quick work on the view as the commands before it left it.
            job.task(view());
            break;
        }
    }
}

void WindowDriver::runCommandJob(const Command& command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
        startedAt_ = std::chrono::steady_clock::now();
        if (auto handheld = session_.engine().handheldSeconds()) {
            handheldPace_.restart(*handheld, startedAt_);
            commandStart_ = std::make_pair(*handheld, startedAt_);
        }
        view_.busy = true;
        ++view_.serial;
    }
    wake();
    // What the strip says of the command at its end: why it failed, or
    // where a state was loaded from or saved to; empty: nothing to say.
    std::string outcome;
    bool loading = command.kind == Command::Kind::LoadState;
    bool loaded = false; // the handheld was replaced by a state
    if (loading) {
        outcome = replaceByState(command.file, loaded); // replayed at once, unpaced
    } else {
        try {
            runCommand(session_, command, [](const std::string&) {});
        } catch (const std::exception& e) {
            // Say so in the window rather than end the whole simulator.
            outcome = commandText(command) + ": " + e.what();
        }
    }
    if (outcome.empty() && (loading || command.kind == Command::Kind::SaveState)) {
        outcome = stateNote(loading ? "state loaded from" : "state saved to", command.file,
                            session_.record().lines.size(), 0);
    }
    // A refused load changed nothing: a recording goes on without it.
    if (recorder_ && command.kind != Command::Kind::SaveState && (!loading || loaded)) {
        recorder_->add(command);
    }
    publish(narrator_->finish()); // the device is at rest: every file closed
    if (command.kind == Command::Kind::Install || command.kind == Command::Kind::Copy) {
        publish(narrator_->tellCopiedIn(command.file));
    }
    // The launcher's and the user's copies (a launch places the program, a
    // state its store) are no events of the program's: the files are listed
    // again after those commands; after the others, what the program changed.
    bool placed = command.kind == Command::Kind::Launch || command.kind == Command::Kind::Install ||
                  command.kind == Command::Kind::Copy || loading;
    if (placed) {
        takeFiles();
    } else {
        takeChangedFiles();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        runToWait_ = false; // the program waits (or has stopped): held again
        if (!outcome.empty()) {
            view_.note = outcome;
        }
    }
    takeView();
    wake();
    // Asked for while paused, but the command ended before it was held at
    // a screen: saved as it ended.
    std::string late;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        late.swap(heldSave_);
    }
    if (!late.empty()) {
        saveHeld(late);
    }
}

void WindowDriver::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
        steps_ = 0;
        runToWait_ = false;
        view_.paused = paused;
        ++view_.serial;
    }
    gate_.notify_all();
    wake();
}

void WindowDriver::step() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused_) {
            ++steps_;
        }
    }
    gate_.notify_all();
}

void WindowDriver::stepToWait() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused_ && running_) {
            runToWait_ = true;
        }
    }
    gate_.notify_all();
}

void WindowDriver::setSpeed(Speed speed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        speed_ = speed;
        view_.speed = speed;
        ++view_.serial;
    }
    gate_.notify_all();
    wake();
}

void WindowDriver::enqueue(std::vector<Job> jobs, Joining how) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        for (auto& job : jobs) {
            Job* last = jobs_.empty() ? nullptr : &jobs_.back();
            if (how == Joining::MovingTouch && last != nullptr &&
                last->kind == Job::Kind::Command && last->command.kind == Command::Kind::Touch) {
                last->command.x = job.command.x;
                last->command.y = job.command.y;
                continue;
            }
            jobs_.push_back(std::move(job));
        }
        if (how == Joining::Interrupting && commandTaken_) {
            interrupting_ = true;
            device_.requestReset();
        }
    }
    cv_.notify_all();
    if (how == Joining::Interrupting) {
        gate_.notify_all(); // a paced or paused program lets go at once
    }
}

void WindowDriver::submit(const Command& command) {
    enqueue({Job::of(command)});
}

void WindowDriver::submitTouch(uint16_t x, uint16_t y) {
    Command c;
    c.kind = Command::Kind::Touch;
    c.x = x;
    c.y = y;
    enqueue({Job::of(c)}, Joining::MovingTouch);
}

void WindowDriver::submitTask(std::function<void(const WindowView&)> task) {
    enqueue({Job::of(std::move(task))});
}

bool WindowDriver::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !running_ && jobs_.empty();
}

std::chrono::steady_clock::duration WindowDriver::busyFor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        return std::chrono::steady_clock::duration::zero();
    }
    return std::chrono::steady_clock::now() - startedAt_;
}

bool WindowDriver::paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

Speed WindowDriver::speed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return speed_;
}

uint64_t WindowDriver::serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_.serial;
}

void WindowDriver::setWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
}

void WindowDriver::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
        stopping_ = true;
        jobs_.clear();
        wake_ = nullptr;
    }
    // A program in the middle of a long command (a loop of services under
    // the command budget) is switched off rather than waited for.
    device_.requestOff();
    cv_.notify_all();
    gate_.notify_all();
    thread_.join();
    if (recorder_) {
        recorder_->finish();
    }
    // The driver's thread is gone; later events (none are expected) go
    // straight to the trace, and the screens are no longer paced.
    device_.removeObserver(observer_);
    session_.setPacer(nullptr);
    if (trace_) {
        printTrace(traceFolder_.flush());
        observer_ = device_.addObserver([narrator = narrator_](const Event& e) {
            for (const auto& t : narrator->tell(e)) {
                std::printf("%s\n", toldLine(t).c_str());
            }
            std::fflush(stdout);
        });
    }
}

} // namespace sim
