#include "sim/session/saved_state.h"
#include "sim/window/window_files.h"
#include "sim/window/window_sdl.h"
#include "sim/window/window_strip.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace sim {

const HostKey* hostKeyOf(SDL_Keycode code, bool ctrl, bool shift) {
    const HostKey* any = nullptr;
    for (const auto& row : windowKeyRows()) {
        for (const auto& k : row.keys) {
            if (k.sdlName == nullptr || SDL_GetKeyFromName(k.sdlName) != code) {
                continue;
            }
            if (k.modifier == KeyModifier::Any) {
                any = any != nullptr ? any : &k;
            } else if (k.modifier == KeyModifier::Ctrl ? ctrl : shift) {
                return &k;
            }
        }
    }
    return any;
}

Command command(Command::Kind kind, Key key) {
    Command c;
    c.kind = kind;
    c.key = key;
    return c;
}

// F3: the user's copy of the program into the startup folder, where the
// launcher starts it at every power-on (and so a search can begin).
Command installCommand() {
    Command c = command(Command::Kind::Install);
    c.file = std::string(STARTUP_DIR) + "/zorpa.tns";
    return c;
}

void Window::keyDown(const SDL_KeyboardEvent& k) {
    SDL_Keycode code = k.keysym.sym;
    bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    const HostKey* host = hostKeyOf(code, ctrl, shift);
    auto acts = [host](WindowAction a) { return host != nullptr && host->action == a; };
    if (!acts(WindowAction::Fresh) && code != SDLK_LCTRL && code != SDLK_RCTRL) {
        freshAsked_ = false; // anything else keeps the files
    }
    if (!acts(WindowAction::LoadState) && code != SDLK_LSHIFT && code != SDLK_RSHIFT) {
        loadAsked_.clear(); // the same: a load waits for its own key again
    }
    if (acts(WindowAction::Quit)) {
        quit_ = true;
        return;
    }
    if (host != nullptr && host->action != WindowAction::Press) {
        if (k.repeat == 0) {
            perform(host->action);
        }
        return;
    }
    if (host == nullptr || ctrl || (k.keysym.mod & KMOD_ALT) != 0) {
        return;
    }
    const Key key = host->key;
    auto h = held_.find(code);
    if (h != held_.end()) {
        // The host's key repeat: one more reaction of the program to the
        // held key, when it has caught up with the last one.
        if (k.repeat != 0 && driver_.idle()) {
            driver_.submit(command(Command::Kind::Hold, key));
        }
        return;
    }
    bool alreadyDown = false;
    for (const auto& other : held_) {
        alreadyDown = alreadyDown || other.second == key;
    }
    held_[code] = key;
    if (!alreadyDown) {
        driver_.submit(command(Command::Kind::Hold, key));
    }
    dirty_ = true;
}

// One of the window's own acts, asked for by its key or its button (the
// Delete button also says when no file is clicked: see clickControl).
void Window::perform(WindowAction action) {
    switch (action) {
    case WindowAction::Press:
        break; // a handheld key: keyDown and mouseDown hold it
    case WindowAction::Launch:
        driver_.submit(command(Command::Kind::Launch));
        break;
    case WindowAction::Install:
        driver_.submit(installCommand());
        break;
    case WindowAction::Reset:
        driver_.pressReset();
        break;
    case WindowAction::EscReset:
        driver_.pressReset(true);
        break;
    case WindowAction::Pause:
        driver_.setPaused(!driver_.paused());
        break;
    case WindowAction::Step:
    case WindowAction::StepToWait:
        step(action == WindowAction::StepToWait);
        break;
    case WindowAction::Slower:
        driver_.setSpeed(slower(driver_.speed()));
        break;
    case WindowAction::Faster:
        driver_.setSpeed(faster(driver_.speed()));
        break;
    case WindowAction::Shot:
    case WindowAction::LcdShot:
        screenshot(action == WindowAction::LcdShot);
        break;
    case WindowAction::SaveState:
        saveState();
        break;
    case WindowAction::LoadState:
        loadNewestState();
        break;
    case WindowAction::Delete:
        if (!selectedFile_.empty()) {
            driver_.removeFile(selectedFile_);
            selectedFile_.clear();
        }
        break;
    case WindowAction::Fresh:
        selectedFile_.clear();
        askFresh();
        break;
    case WindowAction::Cat:
        // CAT, held or let go: the launcher reads it as a program starts.
        catHeld_ = !catHeld_;
        driver_.submit(command(catHeld_ ? Command::Kind::HoldCat : Command::Kind::ReleaseCat));
        break;
    case WindowAction::Quit:
        quit_ = true;
        break;
    }
}

// F10: the handheld's state to a zorpa-state-N.txt of its own in the
// screenshots' folder; the strip tells where, or why not.
void Window::saveState() {
    if (shots_.empty()) {
        driver_.setNote("no folder for saved states: give --shots DIR");
        return;
    }
    if (!driver_.saveStateInFolder(shots_).empty()) {
        return;
    }
    driver_.setNote("no free name for a saved state in " + shown(shots_));
}

// Shift+F10: the newest zorpa-state-N.txt of the screenshots' folder (the
// last written; of two written at once, the higher N), asked for as a drop.
void Window::loadNewestState() {
    namespace fs = std::filesystem;
    std::string newest;
    fs::file_time_type newestTime{};
    int newestN = 0;
    std::error_code ec;
    for (fs::directory_iterator it(shots_.empty() ? "" : shots_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const int n = stateFileNumber(it->path().filename().string());
        if (n == 0) {
            continue;
        }
        std::error_code timeEc;
        fs::file_time_type t = fs::last_write_time(it->path(), timeEc);
        if (!timeEc && (newest.empty() || t > newestTime || (t == newestTime && n > newestN))) {
            newest = it->path().string();
            newestTime = t;
            newestN = n;
        }
    }
    if (newest.empty()) {
        driver_.setNote(shots_.empty() ? "no folder for saved states: give --shots DIR"
                                       : "no zorpa-state-N.txt to load in " + shown(shots_));
        return;
    }
    askLoad(newest);
}

// A load empties the store: with files in it, only when asked twice in a
// row for the same state, the first time saying what would go.
void Window::askLoad(const std::string& file) {
    size_t files = driver_.view().files.size();
    if (files == 0 || loadAsked_ == file) {
        loadAsked_.clear();
        // The keys held now belong to the handheld that goes: let go first,
        // so that none is released later into the state loaded.
        releaseEverything();
        driver_.loadState(file);
        return;
    }
    loadAsked_ = file;
    driver_.setNote("loading " + shown(std::filesystem::path(file).filename().string()) +
                    " empties the store (" + std::to_string(files) +
                    (files == 1 ? " file" : " files") +
                    "): the same key, click or drop again to go on, anything else keeps them");
}

void Window::keyUp(const SDL_KeyboardEvent& k) {
    auto h = held_.find(k.keysym.sym);
    if (h == held_.end()) {
        return;
    }
    Key key = h->second;
    held_.erase(h);
    for (const auto& other : held_) {
        if (other.second == key) {
            return;
        }
    }
    if (mouseKey_ == key) {
        return; // the mouse still holds it down
    }
    driver_.submit(command(Command::Kind::Release, key));
    dirty_ = true;
}

void Window::releaseEverything() {
    while (!held_.empty()) {
        SDL_KeyboardEvent k{};
        k.keysym.sym = held_.begin()->first;
        keyUp(k);
    }
    mouseUp();
}

// A click on one of the window's buttons or its files list. True when it
// was one.
bool Window::clickControl(int x, int y) {
    const WindowLayout& l = layout_;
    if (l.pauseButton.contains(x, y)) {
        perform(WindowAction::Pause);
    } else if (l.stepButton.contains(x, y)) {
        perform(WindowAction::Step);
    } else if (l.slowerButton.contains(x, y)) {
        perform(WindowAction::Slower);
    } else if (l.fasterButton.contains(x, y)) {
        perform(WindowAction::Faster);
    } else if (l.freshButton.contains(x, y)) {
        perform(WindowAction::Fresh);
    } else if (l.saveStateButton.contains(x, y)) {
        perform(WindowAction::SaveState);
    } else if (l.loadStateButton.contains(x, y)) {
        perform(WindowAction::LoadState);
    } else if (l.deleteButton.contains(x, y)) {
        if (selectedFile_.empty()) {
            driver_.setNote("Delete: click a file first");
        }
        perform(WindowAction::Delete);
    } else if (l.files.contains(x, y)) {
        selectedFile_ = fileAt(driver_.view(), l, x, y);
    } else {
        return false;
    }
    dirty_ = true;
    return true;
}

// A file dropped on the window: a saved state (by its first line) is
// loaded; a program file is copied onto the handheld, into the startup
// folder when dropped on its zone.
void Window::drop(const char* file) {
    if (isStateFile(file)) {
        askLoad(file);
        return;
    }
    loadAsked_.clear();
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(sdl_.window, &wx, &wy);
    const int x = gx - wx, y = gy - wy;
    // The startup zone, or a file of the startup folder in the list.
    const std::string startup = std::string(STARTUP_DIR) + "/";
    bool intoStartup = layout_.startupDrop.contains(x, y) ||
                       fileAt(driver_.view(), layout_, x, y).rfind(startup, 0) == 0;
    std::string why;
    std::string target = dropTargetFor(file, intoStartup, &why);
    if (target.empty()) {
        driver_.setNote(why);
        return;
    }
    driver_.copyIn(file, target);
}

// Ctrl+N or Fresh: a store with files in it is emptied only when asked
// twice in a row, the first time saying what would go.
void Window::askFresh() {
    size_t files = driver_.view().files.size();
    if (files == 0 || freshAsked_) {
        freshAsked_ = false;
        driver_.freshHandheld();
        return;
    }
    freshAsked_ = true;
    driver_.setNote("Fresh empties the store (" + std::to_string(files) +
                    (files == 1 ? " file" : " files") +
                    "): Ctrl+N or Fresh again to go on, any other key or click keeps them");
}

// F7: one frame more of a paused handheld (Ctrl+F7: on until it waits for a
// key); when there is nothing to run, said why.
void Window::step(bool toWait) {
    std::string refused = stepRefusal(driver_.view(), driver_.paused(), driver_.idle());
    if (!refused.empty()) {
        driver_.setNote(refused);
    } else if (toWait) {
        driver_.stepToWait();
    } else {
        driver_.step();
    }
}

// The mouse wheel over the log: rows back (positive) or forward.
void Window::wheel(int rows) {
    logScroll_ = std::max(0, logScroll_ + rows);
    dirty_ = true;
}

void Window::mouseDown(int x, int y) {
    if (!layout_.freshButton.contains(x, y)) {
        freshAsked_ = false; // anything else keeps the files
    }
    if (!layout_.loadStateButton.contains(x, y)) {
        loadAsked_.clear();
    }
    if (clickControl(x, y)) {
        return;
    }
    std::string other = otherKeyAt(layout_, x, y);
    if (!other.empty()) {
        driver_.setNote("the simulated handheld has no " + other + " key");
        return;
    }
    if (auto key = keyAt(layout_, x, y)) {
        // A key of the picture: down while the button is, as from the keyboard.
        bool alreadyDown = false;
        for (const auto& other : held_) {
            alreadyDown = alreadyDown || other.second == *key;
        }
        mouseKey_ = *key;
        if (!alreadyDown) {
            driver_.submit(command(Command::Kind::Hold, *key));
        }
        dirty_ = true;
        return;
    }
    if (layout_.launchButton.contains(x, y)) {
        perform(WindowAction::Launch);
    } else if (layout_.installButton.contains(x, y)) {
        perform(WindowAction::Install);
    } else if (layout_.resetButton.contains(x, y)) {
        perform(WindowAction::Reset);
    } else if (layout_.escResetButton.contains(x, y)) {
        perform(WindowAction::EscReset);
    } else if (layout_.shotButton.contains(x, y)) {
        perform(WindowAction::Shot);
    } else if (layout_.lcdShotButton.contains(x, y)) {
        perform(WindowAction::LcdShot);
    } else if (layout_.hasPad && layout_.pad.contains(x, y)) {
        mouseTouch_ = padUnitsAt(layout_.pad, padWidth_, padHeight_, x, y);
        driver_.submitTouch(mouseTouch_->first, mouseTouch_->second);
        dirty_ = true;
    }
}

void Window::mouseMove(int x, int y) {
    if (!mouseTouch_) {
        return;
    }
    auto p = padUnitsAt(layout_.pad, padWidth_, padHeight_, x, y);
    if (p != *mouseTouch_) {
        mouseTouch_ = p;
        driver_.submitTouch(p.first, p.second);
        dirty_ = true;
    }
}

void Window::mouseUp() {
    if (mouseKey_) {
        Key key = *mouseKey_;
        mouseKey_.reset();
        bool stillDown = false;
        for (const auto& other : held_) {
            stillDown = stillDown || other.second == key;
        }
        if (!stillDown) {
            driver_.submit(command(Command::Kind::Release, key));
        }
        dirty_ = true;
    }
    if (mouseTouch_) {
        mouseTouch_.reset();
        driver_.submit(command(Command::Kind::Untouch));
        dirty_ = true;
    }
}

void Window::handle(const SDL_Event& e) {
    if (e.type == wakeEvent_) {
        wakePosted_ = false;
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_KEYDOWN:
        keyDown(e.key);
        break;
    case SDL_KEYUP:
        keyUp(e.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            mouseDown(e.button.x, e.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        mouseMove(e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            mouseUp();
        }
        break;
    case SDL_MOUSEWHEEL:
        wheel(3 * e.wheel.y);
        break;
    case SDL_DROPFILE:
        drop(e.drop.file);
        SDL_free(e.drop.file);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            relayout();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            releaseEverything();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            dirty_ = true;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

} // namespace sim
