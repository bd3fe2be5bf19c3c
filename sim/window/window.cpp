// The desktop window of zorpa-sim: the handheld's LCD scaled up, a status
// strip, the keyboard as the handheld's keys and the mouse on a drawn
// touchpad. The session runs on the driver's thread (window_driver.h); this
// thread only turns SDL events into commands and draws what the driver saw.
#include "sim/engines/engines.h"
#include "sim/cli/script.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_picture.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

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
    {SDLK_c, Key::Click},      {SDLK_SPACE, Key::Click},
};

// The key map as the strip shows it (and README.md's "The window" lists it).
std::vector<std::string> keyMapLines(bool touchpad) {
    return {
        "arrows: up down left right    Esc: esc",
        "Enter: enter   + or =: plus   -: minus",
        "2 4 5 6 8: digits   V: var   S: shift",
        "C or Space: click   Ctrl+Q: quit",
        "F2 launch  F3 copy to startup  F5 reset",
        touchpad ? "F12 screenshot   mouse on the pad: touch" : "F12 screenshot",
    };
}

std::optional<Key> handheldKey(SDL_Keycode code) {
    for (const auto& k : HOST_KEYS) {
        if (k.code == code) {
            return k.key;
        }
    }
    return std::nullopt;
}

Command command(Command::Kind kind, Key key = Key::Esc) {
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

// The options that make a replay of the recorded script start alike.
std::string replayLine(const Options& o) {
    std::string line = "zorpa-sim --headless";
    line += " --model " + modelName(o.model);
    line += o.keypad == KeypadKind::Clickpad ? " --keypad clickpad" : " --keypad touchpad";
    if (o.clock != 0) {
        char b[24];
        std::snprintf(b, sizeof b, " --clock 0x%08X", o.clock);
        line += b;
    }
    if (o.freezeAt != 0) {
        line += " --freeze-at " + std::to_string(o.freezeAt);
    }
    if (!o.program.empty()) {
        line += " --program " + o.program;
    }
    if (o.loadAddress) {
        char b[32];
        std::snprintf(b, sizeof b, " --load-address 0x%08X", *o.loadAddress);
        line += b;
    }
    if (!o.store.empty()) {
        line += " --store COPY-OF-" + o.store;
    }
    return line + " " + o.record;
}

// The next free "zorpa-window-NNN.png" in the current folder.
std::string nextScreenshotName() {
    for (int n = 1;; ++n) {
        char b[32];
        std::snprintf(b, sizeof b, "zorpa-window-%03d.png", n);
        std::error_code ec;
        if (!std::filesystem::exists(b, ec)) {
            return b;
        }
    }
}

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureW = 0, textureH = 0;
    ~SdlWindow() {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

class Window {
  public:
    Window(Session& session, const Options& options, std::ostream* record);
    int run();

  private:
    void handle(const SDL_Event& e);
    void keyDown(const SDL_KeyboardEvent& k);
    void keyUp(const SDL_KeyboardEvent& k);
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp();
    void releaseEverything();
    void screenshot();
    void relayout();
    void draw();
    WindowExtras extras() const;

    bool touchpad_;
    std::map<Key, std::pair<uint16_t, uint16_t>> keyPadPoints_; // keys that touch the pad
    uint16_t padWidth_, padHeight_;
    WindowDriver driver_;
    SdlWindow sdl_;
    WindowLayout layout_;
    std::vector<uint32_t> pixels_;
    std::vector<std::string> keyMap_;

    std::map<SDL_Keycode, Key> held_; // host keys down, with their handheld key
    std::optional<std::pair<uint16_t, uint16_t>> mouseTouch_;
    bool quit_ = false;
    bool dirty_ = true;
    uint64_t drawnSerial_ = 0;
    bool drawnWorking_ = false;
    std::optional<std::pair<uint16_t, uint16_t>> drawnTouch_;
    std::string title_;
    Uint32 wakeEvent_ = 0;
    std::atomic<bool> wakePosted_{false};
};

Window::Window(Session& session, const Options& options, std::ostream* record)
    : touchpad_(session.device().config().keypad == KeypadKind::Touchpad),
      padWidth_(session.device().padWidth()), padHeight_(session.device().padHeight()),
      driver_(session, record, options.trace), keyMap_(keyMapLines(touchpad_)) {
    if (touchpad_) {
        for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Click}) {
            if (auto p = session.device().padPointOf(k)) {
                keyPadPoints_[k] = *p;
            }
        }
    }
}

WindowExtras Window::extras() const {
    WindowExtras e;
    e.keyMap = keyMap_;
    e.touch = mouseTouch_;
    if (!e.touch) {
        for (const auto& h : held_) {
            auto p = keyPadPoints_.find(h.second);
            if (p != keyPadPoints_.end()) {
                e.touch = p->second;
            }
        }
    }
    e.working = driver_.busyFor() > std::chrono::milliseconds(300);
    return e;
}

void Window::relayout() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl_.renderer, &w, &h);
    w = std::max(w, 1);
    h = std::max(h, 1);
    layout_ = layoutFor(w, h, touchpad_);
    if (sdl_.texture == nullptr || sdl_.textureW != w || sdl_.textureH != h) {
        if (sdl_.texture != nullptr) {
            SDL_DestroyTexture(sdl_.texture);
        }
        sdl_.texture = SDL_CreateTexture(sdl_.renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, w, h);
        if (sdl_.texture == nullptr) {
            throw std::runtime_error(std::string("window: cannot make a texture: ") +
                                     SDL_GetError());
        }
        sdl_.textureW = w;
        sdl_.textureH = h;
    }
    dirty_ = true;
}

void Window::draw() {
    WindowView view = driver_.view();
    WindowExtras e = extras();
    drawWindow(view, layout_, e, pixels_);
    SDL_UpdateTexture(sdl_.texture, nullptr, pixels_.data(),
                      layout_.width * static_cast<int>(sizeof(uint32_t)));
    SDL_RenderClear(sdl_.renderer);
    SDL_RenderCopy(sdl_.renderer, sdl_.texture, nullptr, nullptr);
    SDL_RenderPresent(sdl_.renderer);
    drawnSerial_ = view.serial;
    drawnWorking_ = e.working;
    drawnTouch_ = e.touch;
    dirty_ = false;

    std::string title = "zorpa-sim: " + runStateName(view.state);
    if (title != title_) {
        SDL_SetWindowTitle(sdl_.window, title.c_str());
        title_ = title;
    }
}

// F12: the window as it will be once every command before it has run.
void Window::screenshot() {
    WindowLayout layout = layout_;
    WindowExtras e = extras();
    e.working = false;
    driver_.submitTask([this, layout, e](const WindowView& view) {
        std::vector<uint32_t> pixels;
        drawWindow(view, layout, e, pixels);
        std::string name = nextScreenshotName();
        std::string part = name + ".part";
        std::string error;
        std::error_code ec;
        if (writePng(part, pictureOf(pixels, layout.width, layout.height), &error)) {
            std::filesystem::rename(part, name, ec);
        } else {
            ec = std::make_error_code(std::errc::io_error);
        }
        if (ec) {
            std::filesystem::remove(part, ec);
            std::fprintf(stderr, "zorpa-sim: cannot write %s %s\n", name.c_str(), error.c_str());
            driver_.setNote("cannot write " + name);
            return;
        }
        std::printf("zorpa-sim: screenshot %s\n", name.c_str());
        std::fflush(stdout);
        driver_.setNote("screenshot: " + name);
        driver_.recordNote("screenshot of the window: " + name);
    });
}

void Window::keyDown(const SDL_KeyboardEvent& k) {
    SDL_Keycode code = k.keysym.sym;
    bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    if (ctrl && code == SDLK_q) {
        quit_ = true;
        return;
    }
    if (k.repeat == 0) {
        switch (code) {
        case SDLK_F2:
            driver_.submit(command(Command::Kind::Launch));
            return;
        case SDLK_F3:
            driver_.submit(installCommand());
            return;
        case SDLK_F5:
            driver_.submit(command(Command::Kind::Reset));
            return;
        case SDLK_F12:
            screenshot();
            return;
        default:
            break;
        }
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

void Window::mouseDown(int x, int y) {
    if (layout_.launchButton.contains(x, y)) {
        driver_.submit(command(Command::Kind::Launch));
    } else if (layout_.installButton.contains(x, y)) {
        driver_.submit(installCommand());
    } else if (layout_.resetButton.contains(x, y)) {
        driver_.submit(command(Command::Kind::Reset));
    } else if (layout_.shotButton.contains(x, y)) {
        screenshot();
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

int Window::run() {
    auto size = windowSizeFor(2);
    sdl_.window = SDL_CreateWindow("zorpa-sim", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   size.first, size.second, SDL_WINDOW_RESIZABLE);
    if (sdl_.window == nullptr) {
        throw std::runtime_error(std::string("window: ") + SDL_GetError());
    }
    auto least = minimumWindowSize();
    SDL_SetWindowMinimumSize(sdl_.window, least.first, least.second);
    sdl_.renderer = SDL_CreateRenderer(sdl_.window, -1, 0);
    if (sdl_.renderer == nullptr) {
        sdl_.renderer = SDL_CreateRenderer(sdl_.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl_.renderer == nullptr) {
        throw std::runtime_error(std::string("window: ") + SDL_GetError());
    }
    relayout();

    wakeEvent_ = SDL_RegisterEvents(1);
    driver_.setWake([this] {
        if (!wakePosted_.exchange(true)) {
            SDL_Event e{};
            e.type = wakeEvent_;
            SDL_PushEvent(&e);
        }
    });
    driver_.submit(command(Command::Kind::Launch));

    while (!quit_) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100) != 0) {
            handle(e);
            while (!quit_ && SDL_PollEvent(&e) != 0) {
                handle(e);
            }
        }
        WindowExtras now = extras();
        if (dirty_ || driver_.serial() != drawnSerial_ || now.working != drawnWorking_ ||
            now.touch != drawnTouch_) {
            draw();
        }
    }
    SDL_HideWindow(sdl_.window);
    driver_.stop();
    return 0;
}

} // namespace

namespace {

// Opens SDL's video on the display the environment names, once per run: the
// check and the window share the one connection. Only a real display
// counts; SDL's fallbacks (an off-screen driver) would show nothing.
bool openVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return true;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool haveX = x != nullptr && *x != '\0';
    bool haveWayland = wayland != nullptr && *wayland != '\0';
    if (!haveX && !haveWayland) {
        return false;
    }
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, haveX ? "x11" : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A display is named but cannot be used: say why before going on
        // without a window.
        std::fprintf(stderr, "zorpa-sim: no window on display %s: %s\n", haveX ? x : wayland,
                     SDL_GetError());
        return false;
    }
    return true;
}

} // namespace

bool windowAvailable() {
    return openVideo();
}

int runWindow(Session& session, const Options& options) {
    std::ofstream record;
    if (!options.record.empty()) {
        record.open(options.record);
        if (!record) {
            throw InputError("--record " + options.record + ": cannot write the file");
        }
        record << "# zorpa-sim window session; it replays to the same screens with\n"
               << "#   " << replayLine(options) << "\n";
    }
    if (!openVideo()) {
        throw std::runtime_error(std::string("window: ") + SDL_GetError());
    }
    Window window(session, options, options.record.empty() ? nullptr : &record);
    int rc = window.run();
    if (record.is_open()) {
        record.flush();
        if (!record) {
            std::fprintf(stderr, "zorpa-sim: cannot write %s\n", options.record.c_str());
            return 2;
        }
    }
    return rc;
}

} // namespace sim
