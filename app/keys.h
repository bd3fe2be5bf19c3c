// The key table and the interactive key poll of the main program.
#ifndef ZORPA_APP_KEYS_H
#define ZORPA_APP_KEYS_H

#include "app/state.h"

#include <stdint.h>

// What a key does; each action has one or more alternative keys.
const int32_t ACTION_SAVE = 0;
const int32_t ACTION_LOAD = 1;
const int32_t ACTION_UP = 2;
const int32_t ACTION_DOWN = 3;
const int32_t ACTION_INCREASE = 4;
const int32_t ACTION_DECREASE = 5;
const int32_t ACTION_APPLY = 6;
const int32_t ACTION_ESCAPE = 7;

// 1 when any key of `action` is down now, testing its keys in table order
// and stopping at the first one down; 0 otherwise.
int32_t actionPressed(int32_t action);

// Polls the keys in cycles until something changes or the escape key is
// down. Works on record->config, the panel's row `m` and the panel's
// `_last` frequencies; `confirmed` receives the word the apply key puts in
// force. Returns the loop flag: 1 after a change (the caller redraws), 0
// when the escape key ended the poll.
int32_t pollKeys(StateRecord* record, int32_t* confirmed);

#endif
