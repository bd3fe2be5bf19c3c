// The text console: a cursor counted in 8x12 text cells over a page of 20
// rows by 40 columns, printing strings and integers into a buffer or straight
// onto the screen.
#include "display/console.h"

#include "graphics/screen.h"
#include "platform/platform.h"

int32_t line = 0; // text row of the cursor; 12 pixel rows each
int32_t col = 0;  // text column of the cursor; 8 pixel columns each

namespace {

const int32_t CELL_WIDTH = 8;
const int32_t CELL_HEIGHT = 12;
const int32_t LAST_COLUMN = 39; // a row holds columns 0..39
const int32_t LAST_ROW = 19;    // a page holds rows 0..19

const uint8_t NEWLINE = 10;
const uint8_t SPACE = 32;

// Room for one formatted integer; a 32-bit one needs 11 characters and the
// terminator.
const int32_t INTEGER_TEXT_BYTES = 32;

// [esc]: bit 0x80 of keypad row 0x1C on both keypad kinds. It reads 1 while
// pressed on the colour model and 0 on the grey-scale model.
const uint32_t ESC_ROW_ADDR = KEYPAD_BASE_ADDR + 0x1Cu;
const uint16_t ESC_BIT = 0x80u;

const char PROMPT[] = "Press [esc] to continue...";

// A page that has run past its last row starts again at row 0 on a cleared
// buffer.
void wrapPage(uint8_t* buffer) {
    if (line > LAST_ROW) {
        line = 0;
        clrBuf(buffer);
    }
}

} // namespace

// Sets the cursor's column; not checked, cells off the screen are dropped.
void setConsoleCol(int32_t column) {
    col = column;
}

// Sets the cursor's row; not checked, cells off the screen are dropped.
void setConsoleRow(int32_t row) {
    line = row;
}

void resetConsole() {
    col = 0;
    line = 0;
}

// Prints `text` at the cursor with putBufChar, one cell a byte. A newline
// starts the next row when `wrap` is nonzero and is a blank cell otherwise.
// Past column 39 the text goes on at the start of the next row when `wrap` is
// nonzero; otherwise the rest of the text is dropped and `col` is left past the
// row's end. Past row 19 the cursor goes back to row 0 and the buffer is
// cleared. `transparent` is putBufChar's flag.
void dispBuf(uint8_t* buffer, const char* text, int32_t wrap, int32_t transparent) {
    int32_t length = lenStr(text);
    for (int32_t i = 0; i < length; i++) {
        uint8_t code = static_cast<uint8_t>(text[i]);
        int32_t stop = 0;
        if (code == NEWLINE && wrap != 0) {
            line++;
            col = 0;
        } else {
            if (code == NEWLINE) {
                code = SPACE;
            }
            putBufChar(buffer, CELL_WIDTH * col, CELL_HEIGHT * line, code, transparent);
            col++;
        }
        if (col > LAST_COLUMN) {
            if (wrap != 0) {
                line++;
                col = 0;
            } else {
                stop = 1;
            }
        }
        wrapPage(buffer);
        if (stop != 0) {
            break;
        }
    }
}

// Prints `value` in decimal at the cursor, as dispBuf does.
void dispiBuf(uint8_t* buffer, int32_t value, int32_t wrap, int32_t transparent) {
    char text[INTEGER_TEXT_BYTES];
    printInto(text, "%i", value);
    dispBuf(buffer, text, wrap, transparent);
}

// Prints `text` as dispBuf does, then moves the cursor to the start of the
// next row (a new page past row 19).
void displnBuf(uint8_t* buffer, const char* text, int32_t wrap, int32_t transparent) {
    dispBuf(buffer, text, wrap, transparent);
    col = 0;
    line++;
    wrapPage(buffer);
}

void disp(const char* text, int32_t wrap, int32_t transparent) {
    dispBuf(SCREEN_BASE_ADDR, text, wrap, transparent);
}

void dispi(int32_t value, int32_t wrap, int32_t transparent) {
    dispiBuf(SCREEN_BASE_ADDR, value, wrap, transparent);
}

void displn(const char* text, int32_t wrap, int32_t transparent) {
    displnBuf(SCREEN_BASE_ADDR, text, wrap, transparent);
}

// Shows `message` (when not null or empty) and, if `prompt` is nonzero, the
// prompt line on the screen, then polls [esc] until it reads as pressed. It
// returns at once when [esc] is already down, and waits for no release.
void pause(const char* message, int32_t wrap, int32_t transparent, int32_t prompt) {
    if (message != nullptr && message[0] != '\0') {
        displn(message, wrap, transparent);
    }
    if (prompt != 0) {
        displn(PROMPT, 0, transparent);
    }
    uint16_t pressedValue = hwtype() == 1 ? ESC_BIT : 0;
    while ((readReg16(ESC_ROW_ADDR) & ESC_BIT) != pressedValue) {
    }
}
