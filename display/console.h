// A line-oriented text console of 20 rows by 40 columns on the 8x12 font.
#ifndef ZORPA_DISPLAY_CONSOLE_H
#define ZORPA_DISPLAY_CONSOLE_H

#include <stdint.h>

extern int32_t line; // text row of the cursor, 0..19
extern int32_t col;  // text column of the cursor, 0..39

void setConsoleCol(int32_t column);
void setConsoleRow(int32_t row);
void resetConsole();
void dispBuf(uint8_t* buffer, const char* text, int32_t wrap, int32_t transparent);
void dispiBuf(uint8_t* buffer, int32_t value, int32_t wrap, int32_t transparent);
void displnBuf(uint8_t* buffer, const char* text, int32_t wrap, int32_t transparent);
void disp(const char* text, int32_t wrap, int32_t transparent);
void dispi(int32_t value, int32_t wrap, int32_t transparent);
void displn(const char* text, int32_t wrap, int32_t transparent);
void pause(const char* message, int32_t wrap, int32_t transparent, int32_t prompt);

#endif
