// Pieces of the main program shared by its own modules (app/ only).
#ifndef ZORPA_APP_PROGRAM_H
#define ZORPA_APP_PROGRAM_H

#include <stdint.h>

// AHB limit of the search, in MHz, on each model.
const int32_t AHB_LIMIT_COLOUR = 66;
const int32_t AHB_LIMIT_GREY = 150;

// The pause after every change: wait(CHANGE_PAUSE) busy-steps.
const int32_t CHANGE_PAUSE = 200;

// Copies the whole off-screen buffer (`bytes` long) to the frame the LCD
// shows, at the address the LCD controller holds at this moment.
void showFrame(const uint8_t* buffer, uint32_t bytes);

// 1 when putting `word` in force leaves the handheld running: its Base is
// above 0 MHz and neither divisor is 0. A word whose CPU or AHB frequency
// rounds down to 0 whole MHz still runs (slowly) and counts as runnable.
int32_t isRunnableConfig(int32_t word);

// A screen of its own for a message the program ends with: the background,
// the lines of `text` (separated by '\n', each at most 40 characters) where
// the main loop's text begins, then "[Esc]   : quit", copied to the screen;
// returns once the escape key is down. `buffer` is the off-screen buffer of
// `bytes`. (One text, not a table of lines: a table of pointers would be
// initialised data, which all lies in the early part of zorpa.tns.)
void showNotice(uint8_t* buffer, uint32_t bytes, const char* text);

// The whole program on a handheld whose clock controller it does not know
// (knownHandheld() is 0), given its own path; returns main's result
// (app/refusal.cpp).
int32_t refuseHandheld(const char* ownPath);

#endif
