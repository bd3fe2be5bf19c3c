// The picture of the handheld's keypad under the LCD: the keys the
// simulated handheld has, where the handheld has them (Esc, Var and Shift on
// the left, the clickpad's ring or the touchpad in the middle, the digits
// and + - Enter on the right), each clickable and lit while held.
#include "sim/window/window_panel.h"

#include <algorithm>

namespace sim {

namespace {

// In units, as the strip: its margin and line pitch, a key and the gap
// between keys, and the rows of keys.
const int MARGIN = 6, LINE = 13;
const int KEY_W = 42, KEY_H = 22, KEY_GAP = 4;
const int ROWS = 4;
// The picture: a margin, the title line and the rows of keys.
const int KEYPAD_H = 2 * MARGIN + LINE + ROWS * (KEY_H + KEY_GAP);

// A key's place: column and row in key cells.
struct Place {
    Key key;
    int column, row;
};
// Both keypads.
const Place SIDE_KEYS[] = {
    {Key::Esc, 0, 0},  {Key::Var, 0, 1},   {Key::Shift, 0, 2}, {Key::Eight, 6, 0},
    {Key::Four, 5, 1}, {Key::Five, 6, 1},  {Key::Six, 7, 1},   {Key::Two, 6, 2},
    {Key::Plus, 8, 0}, {Key::Minus, 8, 1}, {Key::Enter, 8, 2},
};
// The clickpad's ring; on the touchpad keypad the pad is there instead.
const Place RING_KEYS[] = {
    {Key::Up, 2, 0}, {Key::Left, 1, 1}, {Key::Click, 2, 1}, {Key::Right, 3, 1}, {Key::Down, 2, 2},
};
// The handheld's other keys, which the simulated handheld does not have:
// drawn so that the keypad reads as the handheld's, saying so when clicked.
struct OtherPlace {
    const char* label;
    int column, row;
};
const OtherPlace OTHER_KEYS[] = {
    {"ctrl", 0, 3}, {"tab", 1, 3}, {"menu", 2, 3}, {"doc", 3, 3}, {"7", 5, 0},   {"9", 7, 0},
    {"1", 5, 2},    {"3", 7, 2},   {"0", 5, 3},    {".", 6, 3},   {"(-)", 7, 3}, {"del", 8, 3},
    {"x", 9, 0},    {"/", 9, 1},   {"=", 9, 2},    {"on", 9, 3},
};
const int COLUMNS = 10; // key cells across the picture

// The key's face colours on each model: the grey-scale model's light keys,
// the colour models' dark ones.
struct Faces {
    uint32_t back, key, label, lit;
};
Faces facesOf(Model model) {
    if (colourScreen(model)) {
        return {0x15171a, 0x33373c, 0xf0f0f0, 0x3f8ad0};
    }
    return {0x8c9094, 0xc8ccd0, 0x202020, 0x3f6a9a};
}

std::string labelOf(Key key) {
    switch (key) {
    case Key::Plus:
        return "+";
    case Key::Minus:
        return "-";
    default:
        return keyName(key);
    }
}

// The handheld the picture is of.
std::string handheldName(Model model) {
    switch (model) {
    case Model::Grey:
        return "TI-Nspire (grey-scale)";
    case Model::Colour:
        return "TI-Nspire CX";
    case Model::CM:
        return "TI-Nspire CM";
    case Model::CXW:
        return "TI-Nspire CX (hardware W)";
    case Model::CX2:
        return "TI-Nspire CX II";
    }
    return "";
}

} // namespace

int keypadHeight() {
    return KEYPAD_H;
}

int keypadWidth() {
    return 2 * MARGIN + COLUMNS * (KEY_W + KEY_GAP) - KEY_GAP;
}

void layoutKeypad(WindowLayout& l, const Rect& area, bool touchpad) {
    const int u = l.unit;
    l.keypad = area;
    l.keys.clear();
    const int width = COLUMNS * (KEY_W + KEY_GAP) * u - KEY_GAP * u;
    const int x0 = area.x + std::max((area.w - width) / 2, MARGIN * u);
    const int y0 = area.y + (MARGIN + LINE) * u;
    auto cell = [&](int column, int row) {
        return Rect{x0 + column * (KEY_W + KEY_GAP) * u, y0 + row * (KEY_H + KEY_GAP) * u,
                    KEY_W * u, KEY_H * u};
    };
    for (const auto& p : SIDE_KEYS) {
        l.keys.push_back({p.key, cell(p.column, p.row)});
    }
    l.otherKeys.clear();
    for (const auto& p : OTHER_KEYS) {
        l.otherKeys.push_back({p.label, cell(p.column, p.row)});
    }
    if (touchpad) {
        Rect first = cell(1, 0), last = cell(3, 2);
        l.padPlace = {first.x, first.y, last.x + last.w - first.x, last.y + last.h - first.y};
    } else {
        l.padPlace = {};
        for (const auto& p : RING_KEYS) {
            l.keys.push_back({p.key, cell(p.column, p.row)});
        }
    }
}

std::string otherKeyAt(const WindowLayout& l, int px, int py) {
    for (const auto& k : l.otherKeys) {
        if (k.second.contains(px, py)) {
            return k.first;
        }
    }
    return "";
}

std::optional<Key> keyAt(const WindowLayout& l, int px, int py) {
    for (const auto& k : l.keys) {
        if (k.second.contains(px, py)) {
            return k.first;
        }
    }
    return std::nullopt;
}

void drawKeypad(Canvas& c, const WindowView& view, const WindowLayout& l, const WindowExtras& e) {
    const int u = l.unit;
    const Faces f = facesOf(view.model);
    c.fill(l.keypad, f.back);
    std::string title =
        handheldName(view.model) + ", " + keypadName(view.keypad) + " keypad: click a key";
    c.text(l.keypad.x + MARGIN * u, l.keypad.y + MARGIN * u, title, f.label, u, l.keypad);
    for (const auto& k : l.keys) {
        bool lit = std::find(e.held.begin(), e.held.end(), k.first) != e.held.end();
        c.fill(k.second, lit ? f.lit : f.key);
        c.outline(k.second, u, BORDER);
        std::string label = labelOf(k.first);
        int tw = static_cast<int>(label.size()) * FONT_COLUMNS * u;
        c.text(k.second.x + (k.second.w - tw) / 2, k.second.y + (k.second.h - FONT_ROWS * u) / 2,
               label, lit ? TEXT : f.label, u, k.second);
    }
    for (const auto& k : l.otherKeys) {
        // Dimmer than the keys the simulated handheld has.
        c.fill(k.second, f.back);
        c.outline(k.second, u, f.key);
        int tw = static_cast<int>(k.first.size()) * FONT_COLUMNS * u;
        c.text(k.second.x + (k.second.w - tw) / 2, k.second.y + (k.second.h - FONT_ROWS * u) / 2,
               k.first, f.key, u, k.second);
    }
    // On the touchpad keypad the pad itself is drawn in its place.
}

} // namespace sim
