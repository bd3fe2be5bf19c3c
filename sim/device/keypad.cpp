// 0x900E0000 keypad: the rows at +0x10 as each keypad and model reads them,
// the keys a user can press, and where the touchpad keypad's zones lie.
#include "sim/device/keypad.h"
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"

namespace sim {

namespace {

struct KeyBit {
    uint32_t row; // page offset 0x10..0x1E
    uint16_t bit;
};

// Where each key sits on the two keypads.
struct KeyPlace {
    Key key;
    const char* name;
    KeyBit touchpad; // row 0 means: a touchpad zone, not a key
    KeyBit clickpad;
};

// Every key the simulator can press, in the order of Key.
const KeyPlace KEYS[] = {
    {Key::Var, "var", {0x1A, 0x0002}, {0x1A, 0x0080}},
    {Key::Shift, "shift", {0x1E, 0x0100}, {0x1A, 0x0200}},
    {Key::Up, "up", {0, 0}, {0x1E, 0x0001}},
    {Key::Down, "down", {0, 0}, {0x1E, 0x0010}},
    {Key::Left, "left", {0, 0}, {0x1E, 0x0040}},
    {Key::Right, "right", {0, 0}, {0x1E, 0x0004}},
    {Key::Plus, "plus", {0x1C, 0x0004}, {0x12, 0x0002}},
    {Key::Minus, "minus", {0x1A, 0x0004}, {0x14, 0x0002}},
    {Key::Two, "2", {0x1C, 0x0010}, {0x12, 0x0020}},
    {Key::Four, "4", {0x14, 0x0080}, {0x14, 0x0080}},
    {Key::Five, "5", {0x1A, 0x0040}, {0x14, 0x0020}},
    {Key::Six, "6", {0x14, 0x0008}, {0x14, 0x0008}},
    {Key::Eight, "8", {0x1C, 0x0040}, {0x16, 0x0020}},
    {Key::Enter, "enter", {0x10, 0x0002}, {0x10, 0x0002}},
    {Key::Click, "click", {0, 0}, {0x1C, 0x0002}},
    {Key::Esc, "esc", {0x1C, 0x0080}, {0x1C, 0x0080}},
};

const uint32_t FIRST_ROW = hw::KEYPAD_ROW0 - hw::KEYPAD_PAGE;
const uint32_t ROWS_END = FIRST_ROW + 2 * hw::KEYPAD_ROWS;

// A read of the rows is a poll of the keys.
bool keypadRead(Device& d, RegisterAccess& a) {
    if (!d.keypad().read(a.offset, a.width, a.value)) {
        return false;
    }
    d.keysPolled();
    return true;
}

// The program never writes the keypad's page (the OS keeps its scan set up).
bool keypadWrite(Device&, RegisterAccess&) {
    return false;
}

} // namespace

const Peripheral KEYPAD = {keypadRead, keypadWrite};

std::optional<Key> parseKey(const std::string& name) {
    for (const auto& k : KEYS) {
        if (name == k.name) {
            return k.key;
        }
    }
    return std::nullopt;
}

std::string keyName(Key key) {
    for (const auto& k : KEYS) {
        if (k.key == key) {
            return k.name;
        }
    }
    return "?";
}

const std::vector<std::string>& keyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& k : KEYS) {
            n.push_back(k.name);
        }
        return n;
    }();
    return names;
}

std::optional<std::pair<uint16_t, uint16_t>> padPointOfKey(Key key) {
    const uint16_t w = hw::PAD_WIDTH, h = hw::PAD_HEIGHT;
    const uint16_t cx = w / 2, cy = h / 2;
    switch (key) {
    case Key::Up:
        return std::make_pair(cx, static_cast<uint16_t>(h * 5 / 6));
    case Key::Down:
        return std::make_pair(cx, static_cast<uint16_t>(h / 6));
    case Key::Left:
        return std::make_pair(static_cast<uint16_t>(w / 6), cy);
    case Key::Right:
        return std::make_pair(static_cast<uint16_t>(w * 5 / 6), cy);
    case Key::Click:
        return std::make_pair(cx, cy);
    default:
        return std::nullopt;
    }
}

uint16_t Keypad::row(uint32_t rowOffset) const {
    uint16_t pressed = 0;
    for (const auto& k : KEYS) {
        const KeyBit& kb = kind_ == KeypadKind::Touchpad ? k.touchpad : k.clickpad;
        if (kb.row == rowOffset && down_[static_cast<int>(k.key)]) {
            pressed |= kb.bit;
        }
    }
    // Grey-scale model: pressed keys read 0, idle rows all ones.
    return colourScreen(model_) ? pressed : static_cast<uint16_t>(~pressed);
}

bool Keypad::read(uint32_t offset, int width, uint32_t& value) const {
    bool rowAligned = offset % 2 == 0 && (width == 16 || (width == 32 && offset % 4 == 0));
    if (offset < FIRST_ROW || offset >= ROWS_END || !rowAligned) {
        return false;
    }
    value = row(offset);
    if (width == 32) {
        value |= static_cast<uint32_t>(row(offset + 2)) << 16;
    }
    return true;
}

} // namespace sim
