// What the window's driver (window_driver.h) shows of the handheld: the
// device's events told to the log and --trace, the store's files as the
// panel lists them, the view taken with the device at rest, the rates of
// the last second, and the strip's message.
#include "sim/window/window_driver.h"

#include <cstdio>

namespace sim {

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

// --trace beside the window: the lines as the folder lets them out.
void WindowDriver::printTrace(const std::vector<Told>& told) {
    for (const auto& t : told) {
        std::printf("%s\n", toldLine(t).c_str());
    }
    std::fflush(stdout);
}

// Prints the lines told (--trace) and adds them to the view's log; an
// announcement becomes the strip's headline.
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

void WindowDriver::setNote(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.note = text;
        ++view_.serial;
    }
    wake();
}

} // namespace sim
