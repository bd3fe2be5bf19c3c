#include "sim/session/saved_state.h"
#include "sim/window/window_files.h"
#include "sim/window/window_sdl.h"
#include "sim/window/window_strip.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace sim {

namespace {

// The host keys for the handheld's keys. Several host keys may stand for
// one handheld key; it stays down while any of them is.
struct HostKey {
    SDL_Keycode code;
    Key key;
};
const HostKey HOST_KEYS[] = {
    {SDLK_UP, Key::Up},        {SDLK_DOWN, Key::Down},    {SDLK_LEFT, Key::Left},
    {SDLK_RIGHT, Key::Right},  {SDLK_RETURN, Key::Enter}, {SDLK_KP_ENTER, Key::Enter},
    {SDLK_ESCAPE, Key::Esc},   {SDLK_PLUS, Key::Plus},    {SDLK_EQUALS, Key::Plus},
    {SDLK_KP_PLUS, Key::Plus}, {SDLK_MINUS, Key::Minus},  {SDLK_KP_MINUS, Key::Minus},
    {SDLK_2, Key::Two},        {SDLK_KP_2, Key::Two},     {SDLK_4, Key::Four},
    {SDLK_KP_4, Key::Four},    {SDLK_5, Key::Five},       {SDLK_KP_5, Key::Five},
    {SDLK_6, Key::Six},        {SDLK_KP_6, Key::Six},     {SDLK_8, Key::Eight},
    {SDLK_KP_8, Key::Eight},   {SDLK_v, Key::Var},        {SDLK_s, Key::Shift},
    {SDLK_LSHIFT, Key::Shift}, {SDLK_RSHIFT, Key::Shift}, {SDLK_c, Key::Click},
    {SDLK_SPACE, Key::Click},
};

// The handheld key a host key stands for, if any.
std::optional<Key> handheldKey(SDL_Keycode code) {
    for (const auto& k : HOST_KEYS) {
        if (k.code == code) {
            return k.key;
        }
    }
    return std::nullopt;
}

} // namespace

// The key map as the strip shows it (and README.md's "The window" lists it).
std::vector<std::string> keyMapLines(bool touchpad) {
    return {
        "arrows: up down left right    Esc: esc",
        "Enter: enter   + or =: plus   -: minus",
        "2 4 5 6 8: digits  V: var  Shift or S: shift",
        touchpad ? "C or Space: click  mouse on the pad: touch" : "C or Space: click",
        "F2 launch F3 install F5 reset F4 reset+Esc F12 shot F11 LCD shot",
        "F6 pause F7 step F8/F9 slower/faster ^Q quit",
        "F10 save state  Shift+F10 load the newest",
    };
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
    if (!(ctrl && code == SDLK_n) && code != SDLK_LCTRL && code != SDLK_RCTRL) {
        freshAsked_ = false; // anything else keeps the files
    }
    if (!(shift && code == SDLK_F10) && code != SDLK_LSHIFT && code != SDLK_RSHIFT) {
        loadAsked_.clear(); // the same: a load waits for its own key again
    }
    if (ctrl && code == SDLK_q) {
        quit_ = true;
        return;
    }
    if (k.repeat == 0 && controlKey(code, ctrl, shift)) {
        return;
    }
    if (ctrl || (k.keysym.mod & KMOD_ALT) != 0) {
        return;
    }
    auto key = handheldKey(code);
    if (!key) {
        return;
    }
    auto h = held_.find(code);
    if (h != held_.end()) {
        // The host's key repeat: one more reaction of the program to the
        // held key, when it has caught up with the last one.
        if (k.repeat != 0 && driver_.idle()) {
            driver_.submit(command(Command::Kind::Hold, *key));
        }
        return;
    }
    bool alreadyDown = false;
    for (const auto& other : held_) {
        alreadyDown = alreadyDown || other.second == *key;
    }
    held_[code] = *key;
    if (!alreadyDown) {
        driver_.submit(command(Command::Kind::Hold, *key));
    }
    dirty_ = true;
}

// The window's own keys (not the handheld's). True when `code` is one.
bool Window::controlKey(SDL_Keycode code, bool ctrl, bool shift) {
    switch (code) {
    case SDLK_F2:
        driver_.submit(command(Command::Kind::Launch));
        return true;
    case SDLK_F3:
        driver_.submit(installCommand());
        return true;
    case SDLK_F5:
        driver_.pressReset();
        return true;
    case SDLK_F4:
        driver_.pressReset(true);
        return true;
    case SDLK_F6:
        driver_.setPaused(!driver_.paused());
        return true;
    case SDLK_F7:
        step(ctrl);
        return true;
    case SDLK_F8:
        driver_.setSpeed(slower(driver_.speed()));
        return true;
    case SDLK_F9:
        driver_.setSpeed(faster(driver_.speed()));
        return true;
    case SDLK_F12:
        screenshot(false);
        return true;
    case SDLK_F11:
        screenshot(true);
        return true;
    case SDLK_F10:
        if (shift) {
            loadNewestState();
        } else {
            saveState();
        }
        return true;
    case SDLK_DELETE:
        if (!selectedFile_.empty()) {
            driver_.removeFile(selectedFile_);
            selectedFile_.clear();
        }
        return true;
    case SDLK_n:
        if (ctrl) {
            selectedFile_.clear();
            askFresh();
        }
        return ctrl;
    case SDLK_k:
        // CAT, held or let go: the launcher reads it as a program starts.
        if (ctrl) {
            catHeld_ = !catHeld_;
            driver_.submit(command(catHeld_ ? Command::Kind::HoldCat : Command::Kind::ReleaseCat));
        }
        return ctrl;
    default:
        return false;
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
        // N as a save names it: decimal digits, from 1, without a leading 0.
        const std::string name = it->path().filename().string();
        const std::string head = "zorpa-state-", tail = ".txt";
        const size_t digits = name.size() - std::min(name.size(), head.size() + tail.size());
        const std::string number = name.substr(std::min(name.size(), head.size()), digits);
        uint64_t v = 0;
        if (name != head + number + tail || !readNumber(number, 1, INT32_MAX, v).empty() ||
            number != std::to_string(v)) {
            continue;
        }
        const int n = static_cast<int>(v);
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
        driver_.setPaused(!driver_.paused());
    } else if (l.stepButton.contains(x, y)) {
        step(false);
    } else if (l.slowerButton.contains(x, y)) {
        driver_.setSpeed(slower(driver_.speed()));
    } else if (l.fasterButton.contains(x, y)) {
        driver_.setSpeed(faster(driver_.speed()));
    } else if (l.freshButton.contains(x, y)) {
        selectedFile_.clear();
        askFresh();
    } else if (l.saveStateButton.contains(x, y)) {
        saveState();
    } else if (l.loadStateButton.contains(x, y)) {
        loadNewestState();
    } else if (l.deleteButton.contains(x, y)) {
        if (!selectedFile_.empty()) {
            driver_.removeFile(selectedFile_);
            selectedFile_.clear();
        } else {
            driver_.setNote("Delete: click a file first");
        }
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
        driver_.submit(command(Command::Kind::Launch));
    } else if (layout_.installButton.contains(x, y)) {
        driver_.submit(installCommand());
    } else if (layout_.resetButton.contains(x, y)) {
        driver_.pressReset();
    } else if (layout_.escResetButton.contains(x, y)) {
        driver_.pressReset(true);
    } else if (layout_.shotButton.contains(x, y)) {
        screenshot(false);
    } else if (layout_.lcdShotButton.contains(x, y)) {
        screenshot(true);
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
