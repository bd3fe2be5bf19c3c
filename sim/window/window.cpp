// The desktop window of zorpa-sim: the handheld's LCD scaled up, a status
// strip, the keyboard as the handheld's keys and the mouse on a drawn
// touchpad. The session runs on the driver's thread (window_driver.h); this
// thread only turns SDL events into commands and draws what the driver saw.
#include "sim/window/window.h"
#include "sim/session/script.h"
#include "sim/window/window_sdl.h"
#include "sim/window/window_x11.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace sim {

namespace {

// Numbers a picture's name may take before the folder counts as full.
const int SHOT_NUMBERS = 100000;

// Writes `bytes` as the next free "PREFIX-NNN.png" of `folder`, whole or not
// at all, and returns its path; empty, with the reason in `error`, when it
// cannot. The bytes go to a fresh temporary beside it (mkstemp: O_CREAT |
// O_EXCL, so a link planted at any name is never written through), which is
// then renamed to a name that nothing has (RENAME_NOREPLACE: no file, link or
// folder there is replaced, nor followed).
std::string writeNewPicture(const std::string& folder, const std::string& prefix,
                            const std::vector<uint8_t>& bytes, std::string& error) {
    std::string temp = folder + "/." + prefix + "-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    int err = writeWhole(fd, bytes);
    fchmod(fd, 0644);
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    for (int n = 1; err == 0 && n < SHOT_NUMBERS; ++n) {
        char b[64];
        std::snprintf(b, sizeof b, "%s-%03d.png", prefix.c_str(), n);
        std::string path = folder + "/" + b;
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            return path;
        }
        err = errno == EEXIST ? 0 : errno;
    }
    unlink(temp.c_str());
    error = err != 0 ? std::strerror(err) : "every name is taken";
    return "";
}

} // namespace

Window::Window(Session& session, const Options& options, Recording* record)
    : touchpad_(session.device().config().keypad == KeypadKind::Touchpad),
      shots_(shotsFolder(options)), padWidth_(session.device().padWidth()),
      padHeight_(session.device().padHeight()),
      driver_(session, record != nullptr ? &record->script() : nullptr, options.trace),
      keyMap_(keyMapLines(touchpad_)) {
    if (record != nullptr) {
        driver_.setRestartRecording([record] { record->restart(); });
        driver_.setKeepCopy([record](const std::string& name, const std::vector<uint8_t>& bytes) {
            return record->keep(name, bytes);
        });
    }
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
    for (const auto& h : held_) {
        e.held.push_back(h.second);
    }
    if (mouseKey_) {
        e.held.push_back(*mouseKey_);
    }
    e.selectedFile = selectedFile_;
    e.logScroll = logScroll_;
    return e;
}

void Window::relayout() {
    int w = 0, h = 0;
    // A window manager (or none) may make the window larger than it asked
    // to be at most: the renderer's frame buffer of a window that size
    // would not fit the display's requests, so it is sized back.
    auto largest = largestWindowSize();
    SDL_GetWindowSize(sdl_.window, &w, &h);
    if (w > largest.first || h > largest.second) {
        SDL_SetWindowSize(sdl_.window, std::min(w, largest.first), std::min(h, largest.second));
    }
    SDL_GetRendererOutputSize(sdl_.renderer, &w, &h);
    // The picture is drawn at a bounded size, whatever the window manager
    // made of the window; the rest of a larger window stays plain.
    auto drawn = drawnWindowSize(w, h);
    w = drawn.first;
    h = drawn.second;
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
    SDL_SetRenderDrawColor(sdl_.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_.renderer);
    SDL_Rect to{0, 0, layout_.width, layout_.height}; // drawn 1:1, mouse pixels as they are
    SDL_RenderCopy(sdl_.renderer, sdl_.texture, nullptr, &to);
    SDL_RenderPresent(sdl_.renderer);
    drawnSerial_ = view.serial;
    drawnRates_ = rateText(view.rates);
    drawnWorking_ = e.working;
    drawnTouch_ = e.touch;
    drawnHeld_ = e.held;
    dirty_ = false;

    // The state, then the handheld and the models shaping the rehearsal.
    std::string title = "zorpa-sim: " + runStateName(view.state) + (view.paused ? ", paused" : "") +
                        (view.speed != Speed::One ? ", " + speedName(view.speed) : "") + " - " +
                        modelName(view.model) + " model; " + view.models;
    if (title != title_) {
        SDL_SetWindowTitle(sdl_.window, title.c_str());
        title_ = title;
    }
}

// F12: the window as it will be once every command before it has run, so
// that a recording's screenshots fall between the same commands (F11: the
// LCD alone, at its own 320x240 pixels). A paused handheld is held inside a
// command: the shot is then of the window as shown, at once.
void Window::screenshot(bool lcdOnly) {
    WindowLayout layout = layout_;
    WindowExtras e = extras();
    e.working = false;
    if (driver_.paused() && !driver_.idle()) {
        writeShot(driver_.view(), layout, e, lcdOnly);
        return;
    }
    driver_.submitTask([this, layout, e, lcdOnly](const WindowView& view) {
        writeShot(view, layout, e, lcdOnly);
    });
}

// Writes the window's picture of `view`, or its LCD alone, as the next
// screenshot (whole, or not at all) and says where.
void Window::writeShot(const WindowView& view, const WindowLayout& layout, const WindowExtras& e,
                       bool lcdOnly) {
    std::optional<RgbImage> picture;
    if (lcdOnly) {
        picture = frameToImage(view.frame.data(), view.frame.size());
    } else {
        std::vector<uint32_t> pixels;
        drawWindow(view, layout, e, pixels);
        picture = pictureOf(pixels, layout.width, layout.height);
    }
    if (shots_.empty()) {
        // Never the root folder, nor the current one unasked.
        std::fprintf(stderr, "zorpa-sim: no folder for screenshots: there is no HOME or "
                             "XDG_PICTURES_DIR; give --shots DIR\n");
        driver_.setNote("no folder for screenshots: give --shots DIR");
        return;
    }
    std::error_code made;
    std::filesystem::create_directories(shots_, made);
    std::vector<uint8_t> png = picture ? encodePng(*picture) : std::vector<uint8_t>();
    std::string error = png.empty() ? "cannot encode the picture as PNG" : "";
    std::string name =
        png.empty() ? ""
                    : writeNewPicture(shots_, lcdOnly ? "zorpa-lcd" : "zorpa-window", png, error);
    if (name.empty()) {
        std::fprintf(stderr, "zorpa-sim: cannot write a screenshot in %s: %s\n",
                     shown(shots_).c_str(), error.c_str());
        driver_.setNote("cannot write a screenshot: " + error);
        return;
    }
    std::printf("zorpa-sim: screenshot %s\n", name.c_str());
    std::fflush(stdout);
    driver_.setNote("screenshot: " + name);
    driver_.recordNote(
        std::string(lcdOnly ? "screenshot of the LCD: " : "screenshot of the window: ") + name);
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
    auto most = largestWindowSize();
    SDL_SetWindowMaximumSize(sdl_.window, most.first, most.second);
    // The window presents one whole picture a frame, which SDL's software
    // renderer puts straight into the window without GL. Mesa's software GL
    // (what Xvfb and machines without a GPU driver get) overflows a buffer
    // of its own when the window is resized while a frame is presented
    // (seen under AddressSanitizer, inside XPutImage from swrast), so the
    // software renderer comes first; SDL_RENDER_DRIVER still chooses another.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // ...and its window surface is the display's own (X11's shared-memory
    // image), not a GL texture standing in for one.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
            now.touch != drawnTouch_ || now.held != drawnHeld_ ||
            rateText(driver_.rates()) != drawnRates_) {
            draw();
        }
    }
    SDL_HideWindow(sdl_.window);
    driver_.stop();
    return 0;
}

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
    if (haveX) {
        takeDisplayErrors();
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
    std::unique_ptr<Recording> record;
    if (!options.record.empty()) {
        record = std::make_unique<Recording>(options);
    }
    if (!openVideo()) {
        throw std::runtime_error(std::string("window: ") + SDL_GetError());
    }
    Window window(session, options, record.get());
    int rc = window.run();
    if (record) {
        record->script().flush();
        if (!record->good()) {
            std::fprintf(stderr, "zorpa-sim: cannot write %s\n", options.record.c_str());
            return 2;
        }
    }
    return rc;
}

} // namespace sim
