// The window's keys: one row for each line of README.md's table, with the
// host keys it names, what they do, and the strip's words for them.
#include "sim/window/window_keys.h"

namespace sim {

namespace {

using A = WindowAction;
using M = KeyModifier;

// A host key that presses a handheld key.
constexpr HostKey press(const char* sdlName, const char* webName, Key key) {
    // The modifier is Any, so a press counts whatever modifier is down: "+" typed with Shift held
    // is still plus. A null webName marks a host key the browser cannot tell from another in the
    // row, such as "Keypad Enter"; webKeyMap leaves it out.
    return {sdlName, webName, M::Any, A::Press, key};
}

// A host key for one of the window's own acts.
constexpr HostKey act(const char* sdlName, const char* webName, WindowAction action,
                      KeyModifier modifier = M::Any) {
    // Key::Esc only fills the field here: webKeyMap reads the key for A::Press alone. The modifier
    // is given where one host key has several meanings, as F7 does: Step with Any, StepToWait with
    // Ctrl.
    return {sdlName, webName, modifier, action, Key::Esc};
}

// The rows, in README's order. The strip's lines take each row's words in
// this order too, each after its gap from the words before it.
const WindowKeyRow ROWS[] = {
    {"arrows",
     "up, down, left, right (on the touchpad keypad: the pad's zones)",
     1,
     "arrows: up down left right",
     false,
     {press("Up", "ArrowUp", Key::Up), press("Down", "ArrowDown", Key::Down),
      press("Left", "ArrowLeft", Key::Left), press("Right", "ArrowRight", Key::Right)}},
    {"Enter (and the keypad's)",
     "enter",
     2,
     "Enter: enter",
     false,
     {press("Return", "Enter", Key::Enter), press("Keypad Enter", nullptr, Key::Enter)}},
    {"Esc", "esc", 1, "    Esc: esc", false, {press("Escape", "Escape", Key::Esc)}},
    {"`+` or `=` (and keypad `+`)",
     "plus",
     2,
     "   + or =: plus",
     false,
     {press("+", "+", Key::Plus), press("=", "=", Key::Plus),
      press("Keypad +", nullptr, Key::Plus)}},
    {"`-` (and keypad `-`)",
     "minus",
     2,
     "   -: minus",
     false,
     {press("-", "-", Key::Minus), press("Keypad -", nullptr, Key::Minus)}},
    {"`2` `4` `5` `6` `8` (and the keypad's)",
     "the same digits",
     3,
     "2 4 5 6 8: digits",
     false,
     {press("2", "2", Key::Two), press("Keypad 2", nullptr, Key::Two), press("4", "4", Key::Four),
      press("Keypad 4", nullptr, Key::Four), press("5", "5", Key::Five),
      press("Keypad 5", nullptr, Key::Five), press("6", "6", Key::Six),
      press("Keypad 6", nullptr, Key::Six), press("8", "8", Key::Eight),
      press("Keypad 8", nullptr, Key::Eight)}},
    {"`V`", "var", 3, "  V: var", false, {press("V", "v", Key::Var)}},
    {"Shift or `S`",
     "shift",
     3,
     "  Shift or S: shift",
     false,
     {press("S", "s", Key::Shift), press("Left Shift", "Shift", Key::Shift),
      press("Right Shift", nullptr, Key::Shift)}},
    {"`C` or Space",
     "click",
     4,
     "C or Space: click",
     false,
     {press("C", "c", Key::Click), press("Space", " ", Key::Click)}},
    {"mouse on the drawn pad",
     "touches the pad where it is pressed (touchpad keypad)",
     4,
     "  mouse on the pad: touch",
     true,
     {}},
    {"mouse on a key of the keypad picture",
     "that key, down while the button is",
     0,
     "",
     false,
     {}},
    {"F2 or the Launch button",
     "launch the program from the file browser",
     5,
     "F2 launch",
     false,
     {act("F2", "F2", A::Launch)}},
    {"F3 or the Install button",
     "copy the program into the startup folder (`/documents/ndless/startup/zorpa.tns`)",
     5,
     " F3 install",
     false,
     {act("F3", "F3", A::Install)}},
    {"F5 or the Reset button",
     "the reset button: power-on clock word, cleared screen, startup programs; at once, as on the "
     "handheld, stopping a command under way where it is",
     5,
     " F5 reset",
     false,
     {act("F5", "F5", A::Reset)}},
    {"F4 or the Esc+Rst button",
     "the reset button with Esc held until the launcher has started: it skips the startup "
     "programs, the handheld's way out of a saved word that freezes it at every power-on (the "
     "freeze's announcement says so)",
     5,
     " F4 reset+Esc",
     false,
     {act("F4", "F4", A::EscReset)}},
    {"F6 or Pause / Go on",
     "hold the handheld at its next frame, or let it go on",
     6,
     "F6 pause",
     false,
     {act("F6", "F6", A::Pause)}},
    {"F7 or Step",
     "while paused: run to the next frame (Ctrl+F7: until the program waits for a key)",
     6,
     " F7 step",
     false,
     {act("F7", "F7", A::Step), act("F7", "F7", A::StepToWait, M::Ctrl)}},
    {"F8 / F9 or Slower / Faster",
     "speed 1/32x, 1/8x, 1/4x, 1/2x, 1x or fastest (see below)",
     6,
     " F8/F9 slower/faster",
     false,
     {act("F8", "F8", A::Slower), act("F9", "F9", A::Faster)}},
    {"F12 or the Shot button",
     "screenshot of the window into `--shots DIR`, else `$XDG_PICTURES_DIR/zorpa` "
     "(`~/Pictures/zorpa`; with neither, none, and the strip says so): once the keys before it "
     "have been carried out, or at once, as shown, while paused",
     5,
     " F12 shot",
     false,
     {act("F12", "F12", A::Shot)}},
    {"F11 or the LCD button",
     "screenshot of the LCD alone, at its 320x240 pixels (`zorpa-lcd-NNN.png`, beside the "
     "window's `zorpa-window-NNN.png`)",
     5,
     " F11 LCD shot",
     false,
     {act("F11", "F11", A::LcdShot)}},
    {"F10 or the Save button",
     "save the handheld's state to the next free `zorpa-state-N.txt` in the screenshots' folder; "
     "the strip says where. While paused inside a command, at once, at the screen held",
     7,
     "F10 save state",
     false,
     {act("F10", "F10", A::SaveState)}},
    {"Shift+F10 or the Load button",
     "load the newest (last written) `zorpa-state-N.txt` of the screenshots' folder in place of "
     "the handheld (saved states, above); with files in the store, it first says how many and "
     "loads when pressed again",
     7,
     "  Shift+F10 load the newest",
     false,
     {act("F10", "F10", A::LoadState, M::Shift)}},
    {"a click on a file, then Delete (key or button)",
     "removes that file from the handheld",
     0,
     "",
     false,
     {act("Delete", "Delete", A::Delete)}},
    {"Ctrl+N or the Fresh button",
     "fresh handheld (at once, like F5): empty store, and a new handheld as a loaded state makes "
     "one (power-on clock word, boots, freezes, frames and the models' draws counted afresh); "
     "with files in the store, it first says how many and empties it when pressed again",
     0,
     "",
     false,
     {act("N", "n", A::Fresh, M::Ctrl)}},
    {"a `.tns` file dropped on the window",
     "copied to `/documents/ndless/`, or into the startup folder when dropped on the panel's "
     "startup zone or on a file of that folder",
     0,
     "",
     false,
     {}},
    {"a saved state dropped on the window",
     "loaded as with Shift+F10, whatever its name (its first line is `zorpa-state 1` or `2`)",
     0,
     "",
     false,
     {}},
    {"Ctrl+K",
     "hold CAT down, or let it go (the second time): held as the launcher starts the program, it "
     "shows the program's information box (name, version, author, notice) instead",
     0,
     "",
     false,
     {act("K", "k", A::Cat, M::Ctrl)}},
    {"Ctrl+Q or closing the window",
     "quit",
     6,
     " ^Q quit",
     false,
     {act("Q", "q", A::Quit, M::Ctrl)}},
};

// The acts' names for the web page, in the order of WindowAction.
const char* const ACTION_NAMES[] = {
    "press",      "launch",       "install", "reset",  "esc-reset", "pause",
    "step",       "step-to-wait", "slower",  "faster", "shot",      "lcd-shot",
    "save-state", "load-state",   "delete",  "fresh",  "cat",       "quit",
};
// The array takes its length from its initialisers, and actionName indexes it by the enum's value,
// so a missing name would mean a read past the end. Quit is 17, hence 18 names. This relies on
// Quit staying the last act, and it checks the count only: two names swapped would still compile.
static_assert(sizeof(ACTION_NAMES) / sizeof(ACTION_NAMES[0]) ==
                  static_cast<size_t>(WindowAction::Quit) + 1,
              "one name for each act");

// Whatever is neither Ctrl nor Shift comes out as "any", so a modifier added to KeyModifier needs
// its own case here, or the web page's map would show its keys as needing none.
const char* modifierName(KeyModifier m) {
    return m == M::Ctrl ? "ctrl" : m == M::Shift ? "shift" : "any";
}

} // namespace

// The rows are copied out of ROWS once, at the first call, and the reference stays good until the
// program's statics are destroyed. The copies share the string literals the table points to.
const std::vector<WindowKeyRow>& windowKeyRows() {
    static const std::vector<WindowKeyRow> rows(std::begin(ROWS), std::end(ROWS));
    return rows;
}

std::vector<std::string> keyMapLines(bool touchpad) {
    std::vector<std::string> lines;
    for (const auto& row : ROWS) {
        if (row.stripLine == 0 || (row.touchpadOnly && !touchpad)) {
            continue;
        }
        // Grows the list only when a row names a line beyond its end, since a later row may go
        // back to an earlier line. New lines start empty, and a number that no row used would stay
        // as an empty line.
        if (lines.size() < static_cast<size_t>(row.stripLine)) {
            lines.resize(row.stripLine);
        }
        lines[row.stripLine - 1] += row.stripWords;
    }
    return lines;
}

// Takes every row, whatever its stripLine or touchpadOnly. The cells go in unescaped, so a "|"
// within hostText or doesText would split the cell in Markdown.
std::vector<std::string> keyTableLines() {
    std::vector<std::string> lines{"| Host key | Handheld |", "|---|---|"};
    for (const auto& row : ROWS) {
        lines.push_back(std::string("| ") + row.hostText + " | " + row.doesText + " |");
    }
    return lines;
}

// The value is used as an index without a range check, so it must be one of the enumerators. The
// result points to a literal and needs no freeing.
const char* actionName(WindowAction action) {
    return ACTION_NAMES[static_cast<int>(action)];
}

std::string webKeyMap() {
    std::string map;
    for (const auto& row : ROWS) {
        // This walks all MAX_ROW_KEYS slots, not just those filled in: the arrows row sets four,
        // and its other six are zeroed, with null names.
        for (const auto& k : row.keys) {
            // Catches both the unused slots and the host keys without a browser name. Building a
            // std::string from a null webName below would be undefined.
            if (k.sdlName == nullptr || k.webName == nullptr) {
                continue;
            }
            // Fields are parted by tabs because a name may itself be a space: the Space key's line
            // begins with one, so a reader must split at tabs and not trim. Ctrl+F7 gives "F7",
            // "ctrl" and "step-to-wait".
            map += std::string(k.webName) + "\t" + modifierName(k.modifier) + "\t" +
                   actionName(k.action);
            // Only a press has a meaningful key; without this test each of the window's own acts
            // would be followed by the name of Esc.
            if (k.action == A::Press) {
                map += " " + keyName(k.key);
            }
            map += "\n";
        }
    }
    return map;
}

} // namespace sim
