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

// 1 when `word` gives a Base, CPU and AHB frequency above 0 MHz, that is
// when putting it in force leaves the handheld running; 0 for a word with a
// zero base or a zero divisor.
int32_t isRunnableConfig(int32_t word);

#endif
