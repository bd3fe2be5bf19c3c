// The keypad: which keys are down, the rows at 0x900E0010 as each keypad and
// model reads them, the ON key (0x900B0028), and where the touchpad keypad's pad zones lie.
#ifndef ZORPA_SIM_DEVICE_KEYPAD_H
#define ZORPA_SIM_DEVICE_KEYPAD_H

#include "sim/device/handheld_map.h"
#include "sim/device/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The keys a user can press; on the touchpad keypad the arrows and Click
// touch the pad's zones instead of keypad bits.
enum class Key {
    Var,
    Shift,
    Up,
    Down,
    Left,
    Right,
    Plus,
    Minus,
    Two,
    Four,
    Five,
    Six,
    Eight,
    Enter,
    Click,
    Esc
};

// Parses a key name as scripts spell it ("var", "up", "2", "esc", ...).
std::optional<Key> parseKey(const std::string& name);
std::string keyName(Key key);
const std::vector<std::string>& keyNames();

// Where a key touches the pad on the touchpad keypad, if it does: the middle
// of its zone of the three-by-three grid, y growing upward.
std::optional<std::pair<uint16_t, uint16_t>> padPointOfKey(Key key);

class Keypad {
  public:
    Keypad(Model model, KeypadKind kind) : model_(model), kind_(kind) {}

    void set(Key key, bool down) { down_[static_cast<int>(key)] = down; }
    bool down(Key key) const { return down_[static_cast<int>(key)]; }
    bool anyDown() const {
        for (bool d : down_) {
            if (d) {
                return true;
            }
        }
        return false;
    }

    // A register read of `width` bits at `offset` in the keypad's page; false
    // for anything but the rows (16-bit, or 32-bit taking two rows, the lower
    // address in the low half).
    bool read(uint32_t offset, int width, uint32_t& value) const;
    // The ON key's register (0x900B0028, in the power management's page):
    // bit 4 reads 0 while ON is down. The simulator never presses ON.
    uint32_t onKeyRegister() const { return hw::ON_KEY_UP; }

  private:
    // Row at page offset `rowOffset` (0x10..0x1E), with the model's polarity.
    uint16_t row(uint32_t rowOffset) const;

    Model model_;
    KeypadKind kind_;
    bool down_[16] = {}; // by Key
};

} // namespace sim

#endif
