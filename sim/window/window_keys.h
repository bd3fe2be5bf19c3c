// The window's keys in one table: each row a line of README.md's table of
// the window's keys (its host keys and what they do), the key map's words
// the strip shows, and the host keys themselves, by SDL's name (the
// window's handling) and by the browser's (the web page's map). Nothing
// here needs SDL, so the web page is built with the same rows.
#ifndef ZORPA_SIM_WINDOW_KEYS_H
#define ZORPA_SIM_WINDOW_KEYS_H

#include "sim/device/keypad.h"

#include <string>
#include <vector>

namespace sim {

// What a host key does in the window: press a handheld key, or one of the
// window's own acts.
enum class WindowAction {
    Press, // the handheld key `HostKey::key`, held while the host key is
    Launch,
    Install,
    Reset,
    EscReset,
    Pause, // pause, or go on
    Step,
    StepToWait,
    Slower,
    Faster,
    Shot,
    LcdShot,
    SaveState,
    LoadState,
    Delete, // the file clicked in the files list
    Fresh,
    Cat, // CAT held down, or let go
    Quit,
};

// The modifier a host key needs to mean its act; `Any` ignores them.
enum class KeyModifier { Any, Ctrl, Shift };

// One host key: by SDL_GetKeyName's name, and by the browser's
// KeyboardEvent.key (null where the browser gives the same name as another
// host key, as for the keypad's digits).
struct HostKey {
    const char* sdlName;
    const char* webName;
    KeyModifier modifier;
    WindowAction action;
    Key key; // for Press
};

// The most host keys one row holds.
const int MAX_ROW_KEYS = 10;

// One line of the window's key table.
struct WindowKeyRow {
    const char* hostText;   // README's "Host key" cell
    const char* doesText;   // README's "Handheld" cell: what it does
    int stripLine;          // the strip's line (1..) its words go on; 0 none
    const char* stripWords; // those words, after the gap from the ones before
    bool touchpadOnly;      // the strip's words only on the touchpad keypad
    HostKey keys[MAX_ROW_KEYS];
};

// Every row, in README's order. Of the rows' host keys a key going down
// is, one whose modifier is held wins over one that needs none (hostKeyOf
// in window_sdl.h; the web page finds it alike).
const std::vector<WindowKeyRow>& windowKeyRows();

// The key map as the strip shows it, one string a line.
std::vector<std::string> keyMapLines(bool touchpad);

// README.md's table of the window's keys, its header included, one string
// a line.
std::vector<std::string> keyTableLines();

// The act's name for the web page ("press", "pause", "step", ...).
const char* actionName(WindowAction action);

// The host keys the browser can name, one a line: its name, the modifier
// ("any", "ctrl", "shift"), and the act (for a press, "press KEY").
std::string webKeyMap();

} // namespace sim

#endif
