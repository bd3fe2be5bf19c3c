// The graphics library's text: glyphs of the 8x12 font in ink levels or an
// RGB colour, and the string drawers, which lay glyphs out in text rows.
#include "graphics/font.h"
#include "graphics/pixels.h"
#include "platform/platform.h"

// The character cell and the end-of-row rule of the string drawers: a row
// begun at x = 0 holds 39 characters.
const int32_t CELL_WIDTH = 8;
const int32_t CELL_HEIGHT = 12;
const int32_t ROW_LAST_PEN_X = 311;
const uint8_t NEWLINE = 10;
const uint8_t SPACE = 32;

// The steps between pixels of a glyph in `buffer`: a row down (`rowStep`)
// and a column right (`columnStep`). The LCD's frame on the native 240x320
// panel holds the picture transposed, pixel (x, y) at x * 240 + y: the
// console writes there straight (graphics/screen.cpp).
static inline void glyphSteps(const uint8_t* buffer, uint32_t* rowStep, uint32_t* columnStep) {
    bool transposed = screen_transposed != 0 && buffer == SCREEN_BASE_ADDR;
    *rowStep = transposed ? 1u : (uint32_t)SCREEN_WIDTH;
    *columnStep = transposed ? (uint32_t)SCREEN_HEIGHT : 1u;
}

// Draws the glyph of `code` (taken as a byte, so it always names a glyph)
// with its cell's top-left corner at (x, y): stroke pixels in level 31
// (level 0 when transparent on the colour model, so that transparent text
// is black on both models), background pixels in level 0 unless
// transparent, where they are left alone. Rows are drawn top to bottom and
// each row left to right; a row below or above the screen is skipped whole.
void putBufChar(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t transparent) {
    const uint8_t* glyph = charMap_ascii + FONT_ROWS * (code & 0xFF);
    int32_t bits = mode_bits;
    int32_t hw = hwtype();
    int32_t strokeLevel = (transparent != 0 && hw == HW_COLOUR) ? LEVEL_CLEAR : LEVEL_TEXT;
    uint32_t stroke = levelValue(strokeLevel, bits, hw);
    uint32_t background = levelValue(LEVEL_CLEAR, bits, hw);
    uint32_t rowStep, step;
    glyphSteps(buffer, &rowStep, &step);
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t py = (uint32_t)y + i;
        if (py >= (uint32_t)SCREEN_HEIGHT) {
            continue;
        }
        uint32_t row = glyph[i];
        uint32_t rowStart = py * rowStep;
        if (transparent != 0) {
            // The stroke pixels only, found from the left with a count of
            // leading zeros.
            while (row != 0) {
                uint32_t j = (uint32_t)__builtin_clz(row) - 24;
                row ^= 0x80u >> j;
                uint32_t px = (uint32_t)x + j;
                if (px < (uint32_t)SCREEN_WIDTH) {
                    storeValue(buffer, rowStart + px * step, stroke, bits);
                }
            }
        } else {
            for (uint32_t j = 0; j < (uint32_t)FONT_COLUMNS; j++) {
                uint32_t px = (uint32_t)x + j;
                if (px < (uint32_t)SCREEN_WIDTH) {
                    storeValue(buffer, rowStart + px * step,
                               (row & (0x80u >> j)) ? stroke : background, bits);
                }
            }
        }
    }
}

// Draws the stroke pixels of the glyph of `code` at (x, y) in an RGB
// colour, rows top to bottom, each left to right; the background pixels are
// never touched.
void putBufCharRGB(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t red, int32_t green,
                   int32_t blue) {
    const uint8_t* glyph = charMap_ascii + FONT_ROWS * (code & 0xFF);
    int32_t bits = mode_bits;
    uint32_t v = colourValue(red, green, blue, bits);
    uint32_t rowStep, step;
    glyphSteps(buffer, &rowStep, &step);
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t py = (uint32_t)y + i;
        if (py >= (uint32_t)SCREEN_HEIGHT) {
            continue;
        }
        uint32_t row = glyph[i];
        uint32_t rowStart = py * rowStep;
        while (row != 0) {
            uint32_t j = (uint32_t)__builtin_clz(row) - 24;
            row ^= 0x80u >> j;
            uint32_t px = (uint32_t)x + j;
            if (px < (uint32_t)SCREEN_WIDTH) {
                storeValue(buffer, rowStart + px * step, v, bits);
            }
        }
    }
}

// The loop of both string drawers: the glyph drawer is putBufCharRGB with the
// colour when `rgb` is nonzero, putBufChar with the transparent flag otherwise.
// The string is measured once. A newline with the wrap flag set starts a new
// text row (x = 0, 12 rows down) and draws nothing; without it, it is drawn as
// a space. After each glyph the pen moves 8 pixels right; once it is past
// x = 311 the text row is full: the pen goes to a new text row when wrapping,
// else the rest of the string is dropped. The bottom edge is not tested.
static void drawString(uint8_t* buffer, int32_t x, int32_t y, const char* text, int32_t wrap,
                       int32_t transparent, int32_t rgb, int32_t red, int32_t green, int32_t blue) {
    int32_t length = lenStr(text);
    int32_t penX = x;
    int32_t penY = y;
    for (int32_t k = 0; k < length; k++) {
        uint8_t c = (uint8_t)text[k];
        if (c == NEWLINE) {
            if (wrap != 0) {
                penX = 0;
                penY = (int32_t)((uint32_t)penY + CELL_HEIGHT);
                continue;
            }
            c = SPACE;
        }
        if (rgb != 0) {
            putBufCharRGB(buffer, penX, penY, c, red, green, blue);
        } else {
            putBufChar(buffer, penX, penY, c, transparent);
        }
        penX = (int32_t)((uint32_t)penX + CELL_WIDTH);
        if (penX > ROW_LAST_PEN_X) {
            if (wrap == 0) {
                break;
            }
            penX = 0;
            penY = (int32_t)((uint32_t)penY + CELL_HEIGHT);
        }
    }
}

// Draws a string in ink levels from (x, y) (see drawString for the rows).
void drwBufStr(uint8_t* buffer, int32_t x, int32_t y, const char* text, int32_t wrap,
               int32_t transparent) {
    drawString(buffer, x, y, text, wrap, transparent, 0, 0, 0, 0);
}

// Draws a string's strokes in an RGB colour from (x, y) (see drawString).
void drwBufStrRGB(uint8_t* buffer, int32_t x, int32_t y, const char* text, int32_t wrap,
                  int32_t red, int32_t green, int32_t blue) {
    drawString(buffer, x, y, text, wrap, 0, 1, red, green, blue);
}

// The screen forms: strings drawn straight into the LCD memory.
void drwStr(uint8_t* ignored, int32_t x, int32_t y, const char* text, int32_t wrap,
            int32_t transparent) {
    (void)ignored;
    drwBufStr(SCREEN_BASE_ADDR, x, y, text, wrap, transparent);
}

void drwStrRGB(int32_t x, int32_t y, const char* text, int32_t wrap, int32_t red, int32_t green,
               int32_t blue) {
    drwBufStrRGB(addr, x, y, text, wrap, red, green, blue);
}
