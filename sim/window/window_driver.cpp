// The window's driver at work (window_driver.h): its thread and queue of
// jobs, the commands and the user's hands on the store carried out in turn,
// the view taken at rest, and the log and the recording kept as it goes.
// Its pacing is in window_pace.cpp, its saved states in window_state.cpp.
#include "sim/window/window_driver.h"

#include "sim/session/saved_state.h"

#include "sim/session/report.h"

#include <cstdio>
#include <filesystem>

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

// Runs on the thread that drives the session (the driver's), in the program
// or between its runs; the device is consistent here.
void WindowDriver::onEvent(const Event& e) {
    publish(narrator_->tell(e));
    if (e.kind == Event::Kind::Note) {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.note = e.text;
    }
    switch (e.kind) {
    case Event::Kind::FileCreated:
    case Event::Kind::FileWritten:
    case Event::Kind::FileClosed: // a write's bytes are in place once it closes
    case Event::Kind::FileRemoved:
    case Event::Kind::DirRemoved:
        changedFiles_.insert(e.path);
        break;
    case Event::Kind::Frame:
        // The panel follows the program's writes at most once a frame.
        takeChangedFiles();
        break;
    default:
        break;
    }
    // A frame kept to the handheld's time is shown when it is due (pace).
    if (e.kind != Event::Kind::Frame || !session_.engine().handheldSeconds()) {
        takeView();
        wake();
    }
}

// Prints the lines told (--trace) and adds them to the view's log; an
// announcement becomes the strip's headline.
// --trace beside the window: the lines as the folder lets them out.
void WindowDriver::printTrace(const std::vector<Told>& told) {
    for (const auto& t : told) {
        std::printf("%s\n", toldLine(t).c_str());
    }
    std::fflush(stdout);
}

void WindowDriver::publish(const std::vector<Told>& told) {
    if (told.empty()) {
        return;
    }
    if (trace_) {
        printTrace(traceFolder_.add(told));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : told) {
        if (t.announcement) {
            // The news replaces the last news, and the message before it.
            view_.announcement = t.text + (t.windowKey.empty() ? "" : " (" + t.windowKey + ")");
            view_.note.clear();
        }
        // The same line again is counted on the line the log holds.
        if (!view_.log.empty() && foldInto(view_.log.back(), t)) {
            continue;
        }
        view_.log.push_back(t);
        ++view_.logTotal;
    }
    if (view_.log.size() > LOG_KEPT) {
        view_.log.erase(view_.log.begin(),
                        view_.log.begin() + static_cast<long>(view_.log.size() - LOG_KEPT));
    }
    ++view_.serial;
}

void WindowDriver::takeFiles() {
    files_ = listStoreFiles(device_.store(), device_.model());
    changedFiles_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    view_.files = files_;
}

// The panel brought up to date at the paths the program changed since the
// last listing, looked up one by one (a Var press writes one file of
// perhaps 20,000).
void WindowDriver::takeChangedFiles() {
    if (changedFiles_.empty()) {
        return;
    }
    updateStoreFiles(files_, device_.store(), device_.model(), changedFiles_);
    changedFiles_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    view_.files = files_;
}

// Copies the screen as the user sees it only when it changed since the
// last view: the window, its picture and its screenshots share that one
// snapshot.
void WindowDriver::takeView() {
    std::vector<uint8_t> shown;
    const uint8_t* f = device_.frame();
    if (device_.panelTransposed()) {
        shown = device_.shownFrame();
        f = shown.data();
    }
    if (!shownFrame_.holds(f, device_.frameBytes())) {
        shownFrame_ = FrameSnapshot(f, device_.frameBytes());
    }
    std::optional<uint64_t> instructions = session_.engine().instructionsRun();
    std::lock_guard<std::mutex> lock(mutex_);
    if (instructions) {
        sampleInstructionsLocked(*instructions);
    }
    view_.frame = shownFrame_;
    view_.dialog = device_.dialog();
    view_.clock = device_.clockInForce();
    view_.mhz = frequenciesOf(device_.model(), view_.clock);
    view_.state = device_.runState();
    view_.faultReason = device_.faultReason();
    view_.exitCode = device_.exitCode();
    view_.boots = device_.boots();
    view_.freezes = device_.freezes();
    view_.frames = device_.frames();
    view_.busy = running_;
    view_.paused = paused_;
    view_.speed = speed_;
    ++view_.serial;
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
            commandTaken_ = job.command.has_value();
        }
        if (job.command) {
            runCommandJob(*job.command);
            // A reset asked for as the command ended stops nothing after it.
            std::lock_guard<std::mutex> lock(mutex_);
            commandTaken_ = false;
            interrupting_ = false;
            device_.takeBackResetRequest();
        } else if (job.action) {
            job.action();
            publish(narrator_->finish());
            takeFiles();
            takeView();
            wake();
        } else {
            // Quick work on the view as the commands before it left it.
            job.task(view());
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
        outcome = std::string(loading ? "state loaded from " : "state saved to ") +
                  shown(command.file) + " (" + std::to_string(session_.record().lines.size()) +
                  " commands from the store as it began)";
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

void WindowDriver::submitAction(std::function<void()> action) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(Job{std::nullopt, nullptr, std::move(action)});
    }
    cv_.notify_all();
}

void WindowDriver::removeFile(const std::string& path) {
    submitAction([this, path] {
        try {
            session_.remove(path);
        } catch (const SetupError& e) {
            setNote(e.what());
            return;
        }
        // Told once, by the log's line of the removal.
        Command c;
        c.kind = Command::Kind::Remove;
        c.file = path;
        session_.record().lines.push_back(commandText(c)); // for a saved state
        record(c, "removed by hand: " + shown(path));
    });
}

// Queues `jobs` and stops the command under way, if any, as the handheld's
// reset button would. What was queued before still comes first, in the
// order the user asked for it.
void WindowDriver::interruptWith(std::vector<Job> jobs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        for (auto& job : jobs) {
            jobs_.push_back(std::move(job));
        }
        if (commandTaken_) {
            interrupting_ = true;
            device_.requestReset();
        }
    }
    cv_.notify_all();
    gate_.notify_all();
}

void WindowDriver::pressReset(bool holdingEsc) {
    Command reset;
    reset.kind = Command::Kind::Reset;
    if (!holdingEsc) {
        interruptWith({Job{reset, nullptr, nullptr}});
        return;
    }
    Command hold;
    hold.kind = Command::Kind::Hold;
    hold.key = Key::Esc;
    Command release = hold;
    release.kind = Command::Kind::Release;
    interruptWith({Job{hold, nullptr, nullptr}, Job{reset, nullptr, nullptr},
                   Job{release, nullptr, nullptr}});
}

void WindowDriver::freshHandheld() {
    setPaused(false); // a paused program must unwind for the reset
    // At once, as a reset: the command under way is stopped where it is.
    interruptWith(
        {Job{std::nullopt, nullptr, [this] {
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
             }}});
}

void WindowDriver::copyIn(const std::string& hostFile, const std::string& target) {
    submitAction([this, hostFile, target] {
        std::vector<uint8_t> bytes;
        try {
            bytes = session_.copyIn(hostFile, target);
        } catch (const SetupError& e) {
            setNote(e.what());
            return;
        }
        // Told once, by the log's line of the copy.
        publish(narrator_->tellCopiedIn(target));
        // For a saved state: the program as an install; another file as a
        // copy, with its bytes.
        Command copied;
        bool program = bytes == session_.engine().programFile();
        copied.kind = program ? Command::Kind::Install : Command::Kind::Copy;
        copied.host = program ? "" : hostFile;
        copied.file = target;
        session_.record().lines.push_back(commandText(copied)); // for a saved state
        if (!program) {
            session_.record().copies.push_back(bytes); // replayed without the host file
        }
        if (!recorder_) {
            return;
        }
        // The program itself replays as an install; another file as a copy
        // of the bytes kept beside the recording.
        Command c;
        c.kind = Command::Kind::Install;
        c.file = target;
        const std::string unkept = "copied by hand: " + shown(hostFile) + " to " + shown(target);
        if (bytes != session_.engine().programFile()) {
            std::function<std::string(const std::string&, const std::vector<uint8_t>&)> keep;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                keep = keepCopy_;
            }
            try {
                c.host =
                    keep ? keep(std::filesystem::path(hostFile).filename().string(), bytes) : "";
            } catch (const std::exception& e) {
                setNote(e.what());
            }
            if (c.host.empty()) {
                recorder_->note(unkept + " (no copy kept, not replayed)");
                return;
            }
            c.kind = Command::Kind::Copy;
        }
        record(c, unkept);
    });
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

void WindowDriver::submit(const Command& command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(Job{command, nullptr, nullptr});
    }
    cv_.notify_all();
}

void WindowDriver::submitTouch(uint16_t x, uint16_t y) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        if (!jobs_.empty() && jobs_.back().command &&
            jobs_.back().command->kind == Command::Kind::Touch) {
            jobs_.back().command->x = x;
            jobs_.back().command->y = y;
            return;
        }
        Command c;
        c.kind = Command::Kind::Touch;
        c.x = x;
        c.y = y;
        jobs_.push_back(Job{c, nullptr, nullptr});
    }
    cv_.notify_all();
}

void WindowDriver::submitTask(std::function<void(const WindowView&)> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(Job{std::nullopt, std::move(task), nullptr});
    }
    cv_.notify_all();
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

WindowView WindowDriver::view() const {
    std::lock_guard<std::mutex> lock(mutex_);
    WindowView v = view_;
    v.rates = ratesLocked();
    return v;
}

// Counts the frames of the last second, and the instructions: the newest
// count less the last one taken a second ago or earlier (or the first one
// taken). Counts come at the program's device calls, so a program that runs
// on between them is seen at its next call; an idle one adds nothing.
// mutex_ held.
Rates WindowDriver::ratesLocked() const {
    auto now = std::chrono::steady_clock::now();
    Rates r;
    for (auto t : frameTimes_) {
        r.frames += now - t <= std::chrono::seconds(1) ? 1 : 0;
    }
    if (session_.engine().instructionsRun()) {
        uint64_t base = 0, last = 0;
        bool any = false;
        for (const auto& [t, n] : instructionSamples_) {
            if (now - t >= std::chrono::seconds(1) || !any) {
                base = n;
            }
            last = n;
            any = true;
        }
        r.instructions = static_cast<double>(last - base);
    }
    return r;
}

// Keeps the count when it moved, and drops the samples that no longer
// bound the last second; mutex_ held.
void WindowDriver::sampleInstructionsLocked(uint64_t count) {
    auto now = std::chrono::steady_clock::now();
    if (instructionSamples_.empty() || instructionSamples_.back().second != count) {
        instructionSamples_.emplace_back(now, count);
    }
    while (instructionSamples_.size() > 1 &&
           now - instructionSamples_[1].first >= std::chrono::seconds(1)) {
        instructionSamples_.pop_front();
    }
}

Rates WindowDriver::rates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ratesLocked();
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

void WindowDriver::setNote(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.note = text;
        ++view_.serial;
    }
    wake();
}

// Queued like a command, so that the script is only ever written on the
// driver's thread: a note asked for while a command runs (a paused
// handheld's screenshot) follows that command.
void WindowDriver::recordNote(const std::string& text) {
    submitAction([this, text] {
        if (recorder_) {
            recorder_->note(text);
        }
    });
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
