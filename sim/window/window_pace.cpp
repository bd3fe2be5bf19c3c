// The window driver's pacing: the session's pacer, which holds the program
// at each screen it shows to keep to the window's speed (window_speed.h)
// and while the handheld is paused.
#include "sim/window/window_driver.h"

namespace sim {

// Holds the program at a screen: a frame it copied (`programFrame`), or one
// it drew on straight, which the frame copy that follows would cover at
// once. Held while paused (until a step), and long enough to keep to the
// speed: a frame to the handheld's time where the engine models it, else to
// the speed's frame rate; a drawn screen for a whole frame time from now, as it
// may come long after the last frame (the first pass after a reset). Only
// the program's frames count in the frames a second. Waits on the gate, so
// the window can always read the view meanwhile.
void WindowDriver::pace(bool programFrame) {
    if (programFrame && session_.engine().handheldSeconds()) {
        keepToHandheld(*session_.engine().handheldSeconds());
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (programFrame) {
        frameTimes_.push_back(now);
    }
    while (!frameTimes_.empty() && now - frameTimes_.front() > std::chrono::seconds(1)) {
        frameTimes_.pop_front();
    }
    holdWhilePaused(lock);
    double cap = frameCap(speed_);
    if (!stopping_ && !interrupting_ && cap > 0) {
        auto from = programFrame ? lastFrame_ : std::chrono::steady_clock::now();
        auto due = from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(1.0 / cap));
        Speed at = speed_;
        gate_.wait_until(lock, due,
                         [this, at] { return stopping_ || interrupting_ || speed_ != at; });
    }
    lastFrame_ = std::chrono::steady_clock::now();
}

// Held while paused (until a step); a state asked for meanwhile is saved
// here, at the screen held. mutex_ held.
void WindowDriver::holdWhilePaused(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        gate_.wait(lock, [this] {
            return stopping_ || interrupting_ || !paused_ || steps_ > 0 || runToWait_ ||
                   !heldSave_.empty();
        });
        if (heldSave_.empty() || stopping_ || interrupting_) {
            break;
        }
        std::string file;
        file.swap(heldSave_);
        lock.unlock();
        saveHeld(file);
        lock.lock();
    }
    if (paused_ && !runToWait_ && steps_ > 0) {
        --steps_;
    }
}

// A program's frame on an engine that models the handheld's time: shown
// when the handheld, `handheld` seconds into its time, would show it at the
// speed (at once at fastest, and at once while paused), then held while
// paused. The first frame of a command tells its key-to-frame times.
void WindowDriver::keepToHandheld(double handheld) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool held = paused_;
    if (!held) {
        Speed at = speed_;
        gate_.wait_until(lock, handheldPace_.due(handheld, std::chrono::steady_clock::now(), at),
                         [this, at] { return stopping_ || interrupting_ || speed_ != at; });
    }
    auto now = std::chrono::steady_clock::now();
    lastFrame_ = now;
    frameTimes_.push_back(now);
    while (now - frameTimes_.front() > std::chrono::seconds(1)) {
        frameTimes_.pop_front();
    }
    if (commandStart_) {
        view_.keyToFrame =
            std::make_pair(handheld - commandStart_->first,
                           std::chrono::duration<double>(now - commandStart_->second).count());
        commandStart_.reset();
    }
    lock.unlock();
    takeView();
    wake();
    lock.lock();
    holdWhilePaused(lock);
    if (held || paused_) {
        // The handheld's time stood still meanwhile.
        handheldPace_.restart(handheld, std::chrono::steady_clock::now());
    }
}

} // namespace sim
