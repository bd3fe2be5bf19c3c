// The key table for both keypad kinds and the interactive key poll.
#include "app/keys.h"

#include "app/program.h"
#include "clock/clock.h"
#include "display/panel.h"
#include "platform/platform.h"
#include "platform/tools.h"
#include "platform/touchpad.h"

namespace {

// A row offset of KEY_ARROW means the cell is a touchpad zone: its bit field
// holds the arrow code passed to touchpad_arrow_pressed.
const uint8_t KEY_ARROW = 0;

// One key: its action and where it is read on the touchpad keypad and on
// any other keypad (row offset from KEYPAD_BASE_ADDR and bit, or a zone).
struct KeyCell {
    uint8_t action;
    uint8_t touchpadRow;
    uint16_t touchpadBit;
    uint8_t otherRow;
    uint16_t otherBit;
};

// The keys of an action are alternatives, tested in this order. The table
// holds no pointers, so it needs no relocation on the handheld.
const KeyCell keyTable[] = {
    {ACTION_SAVE, 0x1A, 0x0002, 0x1A, 0x0080},               // Var
    {ACTION_LOAD, 0x1E, 0x0100, 0x1A, 0x0200},               // Shift
    {ACTION_UP, KEY_ARROW, ARROW_UP, 0x1E, 0x0001},          // up arrow
    {ACTION_UP, 0x1C, 0x0040, 0x16, 0x0020},                 // 8
    {ACTION_DOWN, KEY_ARROW, ARROW_DOWN, 0x1E, 0x0010},      // down arrow
    {ACTION_DOWN, 0x1C, 0x0010, 0x12, 0x0020},               // 2
    {ACTION_INCREASE, 0x1C, 0x0004, 0x12, 0x0002},           // plus
    {ACTION_INCREASE, 0x14, 0x0008, 0x14, 0x0008},           // 6
    {ACTION_INCREASE, KEY_ARROW, ARROW_RIGHT, 0x1E, 0x0004}, // right arrow
    {ACTION_DECREASE, 0x1A, 0x0004, 0x14, 0x0002},           // minus
    {ACTION_DECREASE, 0x14, 0x0080, 0x14, 0x0080},           // 4
    {ACTION_DECREASE, KEY_ARROW, ARROW_LEFT, 0x1E, 0x0040},  // left arrow
    {ACTION_APPLY, 0x10, 0x0002, 0x10, 0x0002},              // Enter
    {ACTION_APPLY, KEY_ARROW, ARROW_CENTRE, 0x1C, 0x0002},   // centre (click)
    {ACTION_APPLY, 0x1A, 0x0040, 0x14, 0x0020},              // 5
    {ACTION_ESCAPE, 0x1C, 0x0080, 0x1C, 0x0080},             // Esc
};

const int32_t KEY_COUNT = sizeof keyTable / sizeof keyTable[0];

// 1 when the key of `cell` is down. The keypad kind is asked at every test;
// a keypad bit reads 1 for a key down on the colour model and 0 on the
// grey-scale model.
int32_t keyDown(const KeyCell* cell) {
    uint8_t row = cell->otherRow;
    uint16_t bit = cell->otherBit;
    if (_is_touchpad()) {
        row = cell->touchpadRow;
        bit = cell->touchpadBit;
    }
    if (row == KEY_ARROW) {
        return touchpad_arrow_pressed(bit);
    }
    int32_t bitSet = (readReg16(KEYPAD_BASE_ADDR + row) & bit) != 0;
    return hwtype() == 1 ? bitSet : !bitSet;
}

// Puts record->config in force with the apply key and remembers its
// frequencies for the panel's last-applied markers (set before the word
// goes in force, shown from the next pass on).
void applyConfig(StateRecord* record, int32_t* confirmed) {
    base_last = getBaseconfig(record->config);
    cpu_last = getCPUconfig(record->config);
    ahb_last = getAHBconfig(record->config);
    setConfig(record->config);
    *confirmed = record->config;
}

} // namespace

int32_t actionPressed(int32_t action) {
    for (int32_t i = 0; i < KEY_COUNT; i++) {
        if (keyTable[i].action == action && keyDown(&keyTable[i])) {
            return 1;
        }
    }
    return 0;
}

// One cycle tests, in order: save, load, up, down, the increase and decrease
// keys of the selected row, apply, escape. Steps refused at a limit change
// nothing and cause neither redraw nor pause.
int32_t pollKeys(StateRecord* record, int32_t* confirmed) {
    int32_t loopFlag = 0;
    for (;;) {
        if (actionPressed(ACTION_SAVE)) {
            // Written again in every cycle while the key is held.
            setState(record);
        }
        if (actionPressed(ACTION_LOAD)) {
            // A failed read leaves the record untouched and nothing to redraw.
            loopFlag = getState(record);
        }
        if (actionPressed(ACTION_UP)) {
            m = m - 1;
            if (m <= 0) {
                m = 3;
            }
            loopFlag = 1;
        }
        if (actionPressed(ACTION_DOWN)) {
            m = m + 1;
            if (m > 3) {
                m = 1;
            }
            loopFlag = 1;
        }
        // With both held, Base is raised first; CPU and AHB are lowered first.
        if (m == 1) {
            if (actionPressed(ACTION_INCREASE) && increaseBaseconfig(&record->config)) {
                loopFlag = 1;
            }
            if (actionPressed(ACTION_DECREASE) && decreaseBaseconfig(&record->config)) {
                loopFlag = 1;
            }
        } else if (m == 2) {
            if (actionPressed(ACTION_DECREASE) && decreaseCPUconfig(&record->config)) {
                loopFlag = 1;
            }
            if (actionPressed(ACTION_INCREASE) && increaseCPUconfig(&record->config)) {
                loopFlag = 1;
            }
        } else if (m == 3) {
            if (actionPressed(ACTION_DECREASE) && decreaseAHBconfig(&record->config)) {
                loopFlag = 1;
            }
            if (actionPressed(ACTION_INCREASE) && increaseAHBconfig(&record->config)) {
                loopFlag = 1;
            }
        }
        // Every change is followed by one pause; it is also what paces a held key.
        if (actionPressed(ACTION_APPLY)) {
            applyConfig(record, confirmed);
            wait(CHANGE_PAUSE);
            loopFlag = 1;
        } else if (loopFlag != 0) {
            wait(CHANGE_PAUSE);
        }
        if (actionPressed(ACTION_ESCAPE) || loopFlag != 0) {
            return loopFlag;
        }
    }
}
