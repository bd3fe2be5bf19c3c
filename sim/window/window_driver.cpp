#include "sim/window/window_driver.h"

#include "sim/cli/report.h"

#include <cstdio>

namespace sim {

// ---- ScriptRecorder ----

void ScriptRecorder::write(const Command& command) {
    out_ << commandText(command) << "\n";
    out_.flush();
}

// Writes every held-back command that can no longer merge: only the last
// command can (a hold that a release turns into a press), and the one
// before it when it is a press of the key that last command holds.
void ScriptRecorder::flushSettled() {
    while (!pending_.empty()) {
        bool keep = false;
        if (pending_.size() == 1) {
            keep = pending_[0].kind == Command::Kind::Hold;
        } else if (pending_.size() == 2) {
            keep = pending_[0].kind == Command::Kind::Press &&
                   pending_[1].kind == Command::Kind::Hold && pending_[0].key == pending_[1].key;
        }
        if (keep) {
            return;
        }
        write(pending_.front());
        pending_.pop_front();
    }
}

void ScriptRecorder::add(const Command& command) {
    if (command.kind == Command::Kind::Release && !pending_.empty() &&
        pending_.back().kind == Command::Kind::Hold && pending_.back().key == command.key) {
        pending_.pop_back();
        if (!pending_.empty() && pending_.back().kind == Command::Kind::Press &&
            pending_.back().key == command.key) {
            ++pending_.back().times;
        } else {
            Command press = command;
            press.kind = Command::Kind::Press;
            press.times = 1;
            pending_.push_back(press);
        }
        return; // a press may still grow
    }
    pending_.push_back(command);
    flushSettled();
}

void ScriptRecorder::note(const std::string& text) {
    finish();
    out_ << "# " << text << "\n";
    out_.flush();
}

void ScriptRecorder::finish() {
    while (!pending_.empty()) {
        write(pending_.front());
        pending_.pop_front();
    }
}

// ---- WindowDriver ----

namespace {

// The startup folder's files shown in the strip; more are not listed.
const size_t STARTUP_FILES_SHOWN = 8;

void listStartupFiles(const FileStore& store, const std::string& folder, const std::string& prefix,
                      std::vector<std::string>& out) {
    auto names = store.list(folder);
    if (!names) {
        return;
    }
    for (const auto& name : *names) {
        if (out.size() >= STARTUP_FILES_SHOWN) {
            return;
        }
        std::string path = folder + "/" + name;
        if (store.isDir(path)) {
            listStartupFiles(store, path, prefix + name + "/", out);
        } else {
            out.push_back(prefix + name);
        }
    }
}

} // namespace

WindowDriver::WindowDriver(Session& session, std::ostream* record, bool trace)
    : session_(session), device_(session.device()), trace_(trace) {
    if (record != nullptr) {
        recorder_.emplace(*record);
    }
    view_.model = device_.model();
    view_.keypad = device_.config().keypad;
    view_.padWidth = device_.padWidth();
    view_.padHeight = device_.padHeight();
    takeView();
    observer_ = device_.addObserver([this](const Event& e) { onEvent(e); });
    thread_ = std::thread([this] { work(); });
}

WindowDriver::~WindowDriver() {
    stop();
}

// Runs on whichever thread drives the device at that moment (the program's
// or the driver's); the other one waits, so the device is consistent here.
void WindowDriver::onEvent(const Event& e) {
    if (trace_) {
        std::printf("%s\n", eventText(e).c_str());
        std::fflush(stdout);
    }
    switch (e.kind) {
    case Event::Kind::Frame:
    case Event::Kind::Freeze:
    case Event::Kind::Fault:
    case Event::Kind::ClockWrite:
    case Event::Kind::Boot:
    case Event::Kind::ProgramStart:
    case Event::Kind::ProgramEnd:
    case Event::Kind::FileCreated:
    case Event::Kind::FileRemoved:
        takeView();
        wake();
        break;
    default:
        break;
    }
}

void WindowDriver::takeView() {
    const uint8_t* f = device_.frame();
    std::vector<std::string> startup;
    listStartupFiles(device_.store(), STARTUP_DIR, "", startup);
    std::lock_guard<std::mutex> lock(mutex_);
    view_.frame.assign(f, f + device_.frameBytes());
    view_.clock = device_.clockInForce();
    view_.mhz = frequenciesOf(device_.model(), view_.clock);
    view_.state = device_.runState();
    view_.faultReason = device_.faultReason();
    view_.exitCode = device_.exitCode();
    view_.boots = device_.boots();
    view_.freezes = device_.freezes();
    view_.startupFiles = std::move(startup);
    view_.busy = running_;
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
            if (job.command) {
                running_ = true;
                startedAt_ = std::chrono::steady_clock::now();
                view_.busy = true;
                ++view_.serial;
            }
        }
        if (job.command) {
            wake();
            std::string failure;
            try {
                runCommand(session_, *job.command, [](const std::string&) {});
            } catch (const std::exception& e) {
                // Say so in the window rather than end the whole simulator.
                failure = commandText(*job.command) + ": " + e.what();
            }
            if (recorder_) {
                recorder_->add(*job.command);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                running_ = false;
                if (!failure.empty()) {
                    view_.note = failure;
                }
            }
            takeView();
            wake();
        } else {
            // Quick work on the view as the commands before it left it.
            job.task(view());
        }
    }
}

void WindowDriver::submit(const Command& command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(Job{command, nullptr});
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
        jobs_.push_back(Job{c, nullptr});
    }
    cv_.notify_all();
}

void WindowDriver::submitTask(std::function<void(const WindowView&)> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(Job{std::nullopt, std::move(task)});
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
    return view_;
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

void WindowDriver::recordNote(const std::string& text) {
    if (recorder_) {
        recorder_->note(text);
    }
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
    cv_.notify_all();
    thread_.join();
    if (recorder_) {
        recorder_->finish();
    }
    // The program's thread is gone; later events (none are expected) go
    // straight to the trace.
    device_.removeObserver(observer_);
    if (trace_) {
        observer_ = device_.addObserver([](const Event& e) {
            std::printf("%s\n", eventText(e).c_str());
            std::fflush(stdout);
        });
    }
}

} // namespace sim
