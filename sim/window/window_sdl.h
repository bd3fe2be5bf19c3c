// The window's SDL front end, shared by its two halves: window.cpp (the
// window, its drawing and its loop) and window_input.cpp (keys, mouse and
// dropped files turned into the driver's commands).
#ifndef ZORPA_SIM_WINDOW_SDL_H
#define ZORPA_SIM_WINDOW_SDL_H

#include "sim/session/options.h"
#include "sim/session/script.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_keys.h"
#include "sim/window/window_picture.h"
#include "sim/window/window_record.h"

#include <SDL.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The host key of the window's key table that `code` is with the
// modifiers held: one that needs a modifier held wins over one that needs
// none. Null for a key the window does not use.
const HostKey* hostKeyOf(SDL_Keycode code, bool ctrl, bool shift);
// A command of `kind` for `key`.
Command command(Command::Kind kind, Key key = Key::Esc);
// F3: the user's copy of the program into the startup folder.
Command installCommand();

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
    Window(Session& session, const Options& options, Recording* record);
    int run();

  private:
    void handle(const SDL_Event& e);
    void perform(WindowAction action);
    bool clickControl(int x, int y);
    void drop(const char* file);
    void wheel(int rows);
    void step(bool toWait);
    void askFresh();
    void keyDown(const SDL_KeyboardEvent& k);
    void keyUp(const SDL_KeyboardEvent& k);
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp();
    void releaseEverything();
    void screenshot(bool lcdOnly);
    void saveState();
    void loadNewestState();
    void askLoad(const std::string& file);
    void writeShot(const WindowView& view, const WindowLayout& layout, const WindowExtras& e,
                   bool lcdOnly);
    void relayout();
    void draw();
    WindowExtras extras() const;

    bool touchpad_;
    std::string shots_; // the screenshots' folder
    std::string selectedFile_;
    int logScroll_ = 0;
    std::map<Key, std::pair<uint16_t, uint16_t>> keyPadPoints_; // keys that touch the pad
    uint16_t padWidth_, padHeight_;
    WindowDriver driver_;
    SdlWindow sdl_;
    WindowLayout layout_;
    std::vector<uint32_t> pixels_;
    std::vector<std::string> keyMap_;

    std::map<SDL_Keycode, Key> held_; // host keys down, with their handheld key
    std::optional<std::pair<uint16_t, uint16_t>> mouseTouch_;
    std::optional<Key> mouseKey_; // a key of the picture the mouse holds down
    bool quit_ = false;
    bool freshAsked_ = false; // Fresh was asked once for a store with files
    bool catHeld_ = false;    // Ctrl+K holds CAT until pressed again
    std::string loadAsked_;   // the state a load was asked once for, over a store with files
    bool dirty_ = true;
    uint64_t drawnSerial_ = 0;
    bool drawnWorking_ = false;
    std::string drawnRates_; // the rates the strip shows
    std::optional<std::pair<uint16_t, uint16_t>> drawnTouch_;
    std::vector<Key> drawnHeld_;
    std::string title_;
    Uint32 wakeEvent_ = 0;
    std::atomic<bool> wakePosted_{false};
};

} // namespace sim

#endif
