// The graphics library: the off-screen buffer and its two pixel formats,
// text in the 8x12 font, lines, boxes and pictures.
//
// Everything is drawn pixel by pixel through the two pixel writers,
// setBufPixel (ink levels) and setBufPixelRGB (RGB colours); they alone clip
// to the 320x240 screen. The loops below call the writers' inline bodies,
// plotLevel and plotRGB, with the pixel depth and the hardware type read
// once per call instead of once per pixel; neither changes while the
// program runs, so the bytes written are the same.
//
// Coordinates are signed 32-bit values. Where a loop adds an offset to one
// (a glyph's column, a line's next pixel), the sum is formed as an unsigned
// 32-bit value, so that it wraps as on the handheld instead of overflowing;
// a wrapped coordinate lands off the screen and is clipped like any other.
#include "graphics/screen.h"

#include "graphics/font.h"
#include "platform/platform.h"

#define ZORPA_ALWAYS_INLINE static inline __attribute__((always_inline))

int32_t mode_bits =
    4; // bits per pixel of the buffers written; 16 after initScr on the colour model
uint8_t* SCREEN_BASE_ADDR = nullptr; // the LCD memory, for drwStr and the console's screen forms
uint8_t* addr = nullptr;             // the LCD memory, for the other screen forms

// hwtype()'s answer on the colour model.
const int32_t HW_COLOUR = 1;
// Ink levels: the console's text colour and the colour of a cleared screen.
const int32_t LEVEL_TEXT = 31;
const int32_t LEVEL_CLEAR = 0;
// The character cell and the end-of-row rule of the string drawers: a row
// begun at x = 0 holds 39 characters.
const int32_t CELL_WIDTH = 8;
const int32_t CELL_HEIGHT = 12;
const int32_t ROW_LAST_PEN_X = 311;
const uint8_t NEWLINE = 10;
const uint8_t SPACE = 32;

// ---- Pixel writers ---------------------------------------------------------

// Pixel index of an on-screen (x, y): its place in row-major order.
ZORPA_ALWAYS_INLINE uint32_t pixelIndex(uint32_t x, uint32_t y) {
    return y * (uint32_t)SCREEN_WIDTH + x;
}

// The clip test of both writers. Unsigned comparison puts negative
// coordinates (and wrapped sums) outside as well.
ZORPA_ALWAYS_INLINE bool onScreen(uint32_t x, uint32_t y) {
    return x < (uint32_t)SCREEN_WIDTH && y < (uint32_t)SCREEN_HEIGHT;
}

// Places the value n into the nibble of pixel i of a 4-bit buffer: the high
// nibble for an even pixel (even x), the low one for an odd pixel. n is not
// masked, so above 15 it also sets bits of the left neighbour's high nibble
// at an odd x; at an even x its bits above 15 are dropped.
ZORPA_ALWAYS_INLINE void placeNibble(uint8_t* buffer, uint32_t i, uint32_t n) {
    uint8_t* b = buffer + (i >> 1);
    if ((i & 1) == 0) {
        *b = (uint8_t)((*b & 0x0F) | ((n << 4) & 0xFF));
    } else {
        *b = (uint8_t)((*b & 0xF0) | n);
    }
}

// Luminance of an RGB colour for the 4-bit format: the components reduced to
// 4 bits each (unsigned shifts) and weighted 30/59/11 (ITU-R BT.601 luma
// rounded to hundredths), truncated; 0..15 for components in range.
ZORPA_ALWAYS_INLINE uint32_t luminance(int32_t red, int32_t green, int32_t blue) {
    return (((uint32_t)red >> 1) * 30 + ((uint32_t)green >> 2) * 59 + ((uint32_t)blue >> 1) * 11) /
           100;
}

// setBufPixelRGB's body, with the pixel depth given.
ZORPA_ALWAYS_INLINE void plotRGB(uint8_t* buffer, uint32_t x, uint32_t y, int32_t red,
                                 int32_t green, int32_t blue, int32_t bits) {
    if (!onScreen(x, y)) {
        return;
    }
    uint32_t i = pixelIndex(x, y);
    if (bits == 16) {
        // 5-6-5 without masking: too large a green or blue spills into its
        // neighbour's bits, and bits above 15 are dropped. Low byte first.
        uint32_t v = ((uint32_t)red << 11) | ((uint32_t)green << 5) | (uint32_t)blue;
        buffer[2 * i] = (uint8_t)v;
        buffer[2 * i + 1] = (uint8_t)(v >> 8);
    } else {
        placeNibble(buffer, i, luminance(red, green, blue));
    }
}

// setBufPixel's body, with the pixel depth and the hardware type given (the
// type is used only for a 4-bit buffer).
ZORPA_ALWAYS_INLINE void plotLevel(uint8_t* buffer, uint32_t x, uint32_t y, int32_t level,
                                   int32_t bits, int32_t hw) {
    if (!onScreen(x, y)) {
        return;
    }
    uint32_t i = pixelIndex(x, y);
    if (bits == 16) {
        // Level 31 is white; 0 stays black. High byte first: for 0 and 31,
        // the only levels drawn on this model, the order does not matter.
        uint32_t v = (level == LEVEL_TEXT) ? 0xFFFFu : (uint32_t)level;
        buffer[2 * i] = (uint8_t)(v >> 8);
        buffer[2 * i + 1] = (uint8_t)v;
    } else if (hw == HW_COLOUR) {
        // A 4-bit buffer on the colour model (only before initScr): no inversion.
        placeNibble(buffer, i, (uint32_t)level >> 1);
    } else {
        // Grey-scale model: level 31 is black (nibble 0), level 0 white (15).
        placeNibble(buffer, i, ((uint32_t)LEVEL_TEXT - (uint32_t)level) >> 1);
    }
}

// Learns the LCD's address from the controller and the pixel depth from the
// hardware type. Called once at start, before any drawing.
void initScr() {
    uint8_t* lcd = framePointer(readReg32(LCD_FRAME_ADDR));
    SCREEN_BASE_ADDR = lcd;
    addr = lcd;
    if (hwtype() == HW_COLOUR) {
        mode_bits = 16;
    }
}

// Writes ink level `level` (0..31) at (x, y) if it is on the screen: on a
// 16-bit buffer 31 is white and 0 black; on the grey-scale model's 4-bit
// buffer 31 is black and 0 white, two levels a grey step.
void setBufPixel(uint8_t* buffer, int32_t x, int32_t y, int32_t level) {
    if (!onScreen((uint32_t)x, (uint32_t)y)) {
        return;
    }
    int32_t bits = mode_bits;
    plotLevel(buffer, (uint32_t)x, (uint32_t)y, level, bits, bits == 16 ? HW_COLOUR : hwtype());
}

// Writes the colour (red 0..31, green 0..63, blue 0..31, not masked) at
// (x, y) if it is on the screen: as RGB565 on a 16-bit buffer, as its
// luminance on a 4-bit one.
void setBufPixelRGB(uint8_t* buffer, int32_t x, int32_t y, int32_t red, int32_t green,
                    int32_t blue) {
    plotRGB(buffer, (uint32_t)x, (uint32_t)y, red, green, blue, mode_bits);
}

// Fills the whole buffer with the clear value: white (0xFF bytes) on the
// grey-scale model, black (0x00) on the colour model.
void clrBuf(uint8_t* buffer) {
    fillMem(buffer, hwtype() == HW_COLOUR ? 0x00 : 0xFF,
            mode_bits == 16 ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY);
}

void clrScr() {
    clrBuf(addr);
}

// Copies a whole frame from the buffer to the LCD in one platform copy.
void refreshScr(const uint8_t* buffer) {
    copyMem(addr, buffer, (uint32_t)mode_bits * 9600u);
}

// ---- Text --------------------------------------------------------------------

// Draws the glyph of `code` (taken as a byte, so it always names a glyph)
// with its cell's top-left corner at (x, y): stroke pixels in level 31
// (level 0 when transparent on the colour model, so that transparent text
// is black on both models), background pixels in level 0 unless
// transparent, where they are left alone.
void putBufChar(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t transparent) {
    const uint8_t* glyph = charMap_ascii + FONT_ROWS * (code & 0xFF);
    int32_t bits = mode_bits;
    int32_t hw = hwtype();
    int32_t stroke = (transparent != 0 && hw == HW_COLOUR) ? LEVEL_CLEAR : LEVEL_TEXT;
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t row = glyph[i];
        uint32_t py = (uint32_t)y + i;
        for (uint32_t j = 0; j < (uint32_t)FONT_COLUMNS; j++) {
            if (row & (0x80u >> j)) {
                plotLevel(buffer, (uint32_t)x + j, py, stroke, bits, hw);
            } else if (transparent == 0) {
                plotLevel(buffer, (uint32_t)x + j, py, LEVEL_CLEAR, bits, hw);
            }
        }
    }
}

// Draws the stroke pixels of the glyph of `code` at (x, y) in an RGB
// colour; the background pixels are never touched.
void putBufCharRGB(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t red, int32_t green,
                   int32_t blue) {
    const uint8_t* glyph = charMap_ascii + FONT_ROWS * (code & 0xFF);
    int32_t bits = mode_bits;
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t row = glyph[i];
        uint32_t py = (uint32_t)y + i;
        for (uint32_t j = 0; j < (uint32_t)FONT_COLUMNS; j++) {
            if (row & (0x80u >> j)) {
                plotRGB(buffer, (uint32_t)x + j, py, red, green, blue, bits);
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

void drwStr(uint8_t* ignored, int32_t x, int32_t y, const char* text, int32_t wrap,
            int32_t transparent) {
    (void)ignored;
    drwBufStr(SCREEN_BASE_ADDR, x, y, text, wrap, transparent);
}

void drwStrRGB(int32_t x, int32_t y, const char* text, int32_t wrap, int32_t red, int32_t green,
               int32_t blue) {
    drwBufStrRGB(addr, x, y, text, wrap, red, green, blue);
}

// ---- Lines, boxes and pictures -------------------------------------------

// Row y from the smaller to the larger of x1 and x2, both included. The
// count of steps is taken as unsigned so that no end of the int32 range
// overflows.
ZORPA_ALWAYS_INLINE void lineRow(uint8_t* buffer, int32_t y, int32_t x1, int32_t x2, int32_t red,
                                 int32_t green, int32_t blue, int32_t bits) {
    uint32_t first = (uint32_t)(x1 < x2 ? x1 : x2);
    uint32_t steps = (uint32_t)(x1 < x2 ? x2 : x1) - first;
    for (uint32_t k = 0;; k++) {
        plotRGB(buffer, first + k, (uint32_t)y, red, green, blue, bits);
        if (k == steps) {
            break;
        }
    }
}

// Column x from the smaller to the larger of y1 and y2, both included.
ZORPA_ALWAYS_INLINE void lineColumn(uint8_t* buffer, int32_t x, int32_t y1, int32_t y2, int32_t red,
                                    int32_t green, int32_t blue, int32_t bits) {
    uint32_t first = (uint32_t)(y1 < y2 ? y1 : y2);
    uint32_t steps = (uint32_t)(y1 < y2 ? y2 : y1) - first;
    for (uint32_t k = 0;; k++) {
        plotRGB(buffer, (uint32_t)x, first + k, red, green, blue, bits);
        if (k == steps) {
            break;
        }
    }
}

void drwBufHoriz(uint8_t* buffer, int32_t y, int32_t x1, int32_t x2, int32_t red, int32_t green,
                 int32_t blue) {
    lineRow(buffer, y, x1, x2, red, green, blue, mode_bits);
}

void drwBufVert(uint8_t* buffer, int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green,
                int32_t blue) {
    lineColumn(buffer, x, y1, y2, red, green, blue, mode_bits);
}

// Outline of the rectangle with corners (x1, y1) and (x2, y2), one pixel
// wide: row y1, row y2, column x1, column x2, in that order.
void drwBufBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
               int32_t green, int32_t blue) {
    int32_t bits = mode_bits;
    lineRow(buffer, y1, x1, x2, red, green, blue, bits);
    lineRow(buffer, y2, x1, x2, red, green, blue, bits);
    lineColumn(buffer, x1, y1, y2, red, green, blue, bits);
    lineColumn(buffer, x2, y1, y2, red, green, blue, bits);
}

// Filled rectangle with corners (x1, y1) and (x2, y2): every row between
// them, top to bottom, drawn from x1 to x2.
void drwBufFullBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
                   int32_t green, int32_t blue) {
    int32_t bits = mode_bits;
    uint32_t first = (uint32_t)(y1 < y2 ? y1 : y2);
    uint32_t steps = (uint32_t)(y1 < y2 ? y2 : y1) - first;
    for (uint32_t k = 0;; k++) {
        lineRow(buffer, (int32_t)(first + k), x1, x2, red, green, blue, bits);
        if (k == steps) {
            break;
        }
    }
}

// Sets the rectangle of `width` x `height` pixels from (x, y) to the clear
// value, clipped to the screen first (left, top, bottom, right). Each row is
// one platform fill of the whole bytes inside it; on a 4-bit buffer a pixel
// at either end that shares its byte with a pixel outside gets its nibble
// set alone. The clip is computed in 64 bits so that no sum overflows.
void clrBufBox(uint8_t* buffer, int32_t x, int32_t y, int32_t width, int32_t height) {
    int64_t left = x, top = y, w = width, h = height;
    if (left < 0) {
        w += left;
        left = 0;
    }
    if (top < 0) {
        h += top;
        top = 0;
    }
    if (top + h > SCREEN_HEIGHT) {
        h = SCREEN_HEIGHT - top;
    }
    if (left + w > SCREEN_WIDTH) {
        w = SCREEN_WIDTH - left;
    }
    if (w <= 0 || h <= 0) {
        return;
    }
    for (uint32_t row = (uint32_t)top; row < (uint32_t)(top + h); row++) {
        if (mode_bits == 4) {
            uint8_t* line = buffer + row * (uint32_t)(SCREEN_WIDTH / 2);
            int64_t first = left;
            int64_t last = left + w - 1;
            if (first & 1) {
                line[first >> 1] |= 0x0F;
                first++;
            }
            if (first <= last && (last & 1) == 0) {
                line[last >> 1] |= 0xF0;
                last--;
            }
            if (first < last) {
                fillMem(line + (first >> 1), 0xFF, (uint32_t)((last - first + 1) >> 1));
            }
        } else {
            fillMem(buffer + 2 * pixelIndex((uint32_t)left, row), 0x00, 2 * (uint32_t)w);
        }
    }
}

// Draws a picture in the RGB picture format (blue, green, red bytes; rows
// stored bottom-up) with its top-left corner at (x, y). Each byte is cut to
// its 5-6-5 component; on the grey-scale model each component is then lifted
// half-way to its maximum, so that the picture keeps to the light half of
// the grey levels and black text over it stays readable.
//
// Columns left of the screen are skipped in every stored row. For a picture
// placed partly above the screen (y < 0) the -y stored rows that are dropped
// are the last ones, the top of the picture: the drawn area is the h + y rows
// from screen row 0, stored row 0 still on its bottom row, so the picture
// lies where it would if the screen reached higher, with its top cut off,
// just as its left side is cut off for x < 0.
//
// Columns are the outer loop and rows the inner one; at most 320 columns and
// 240 rows of the drawn area are visited.
void dispBufImgRGB(uint8_t* buffer, int32_t x, int32_t y, const uint8_t* picture, int32_t width,
                   int32_t height) {
    uint32_t skipped = 0;
    int64_t drawnWidth = width;
    int32_t startX = x;
    if (x < 0) {
        skipped = 0u - (uint32_t)x;
        drawnWidth = (int64_t)width + x;
        startX = 0;
    }
    int64_t drawnHeight = height;
    int32_t startY = y;
    if (y < 0) {
        drawnHeight = (int64_t)height + y;
        startY = 0;
    }
    int32_t bits = mode_bits;
    int32_t lift = hwtype() != HW_COLOUR;
    // Screen row of drawn row 0, the bottom row of the drawn area.
    uint32_t bottom = (uint32_t)startY + (uint32_t)drawnHeight - 1u;
    for (int32_t j = 0; j < drawnWidth && j < SCREEN_WIDTH; j++) {
        uint32_t screenX = (uint32_t)startX + (uint32_t)j;
        uint32_t column = skipped + (uint32_t)j;
        for (int32_t i = 0; i < drawnHeight && i < SCREEN_HEIGHT; i++) {
            const uint8_t* pixel = picture + 3u * ((uint32_t)i * (uint32_t)width + column);
            int32_t red = pixel[2] >> 3;
            int32_t green = pixel[1] >> 2;
            int32_t blue = pixel[0] >> 3;
            if (lift) {
                red = 31 - (31 - red) / 2;
                green = 63 - (63 - green) / 2;
                blue = 31 - (31 - blue) / 2;
            }
            plotRGB(buffer, screenX, bottom - (uint32_t)i, red, green, blue, bits);
        }
    }
}

// A float that is not negative, truncated toward zero and saturated at the
// largest int32 instead of overflowing.
static int32_t truncateFloat(float f) {
    if (f >= 2147483520.0f) { // the largest float below 2^31
        return 2147483647;
    }
    return (int32_t)f;
}

// Draws a picture in the grey picture format (one byte a pixel, 0 black to
// 31 white, rows top-down) at (x, y), scaled by `step`: screen pixel (j, i)
// of the drawn area shows the source pixel at the truncated sums of j and i
// steps, built by repeated float addition. Each source grey v is written as
// ink level 31 - v. Columns left of and rows above the screen are skipped
// in source units (-x * step columns, -y * step rows). No byte outside the
// picture is read: a negative step, which would walk to the left of and
// above the picture, and a step that is not a number draw nothing.
void dispBufIMG(uint8_t* buffer, int32_t x, int32_t y, const uint8_t* picture, int32_t width,
                int32_t height, float step) {
    if (!(step >= 0.0f)) {
        return;
    }
    int32_t columnOffset = 0, rowOffset = 0;
    int64_t columnBound = width, rowBound = height;
    int32_t startX = x, startY = y;
    if (x < 0) {
        columnOffset = truncateFloat(-(float)x * step);
        columnBound = (int64_t)width + x;
        startX = 0;
    }
    if (y < 0) {
        rowOffset = truncateFloat(-(float)y * step);
        rowBound = (int64_t)height + y;
        startY = 0;
    }
    int32_t bits = mode_bits;
    int32_t hw = bits == 16 ? HW_COLOUR : hwtype();
    float fx = 0.0f;
    for (int32_t j = 0; j < SCREEN_WIDTH; j++, fx += step) {
        int64_t column = truncateFloat(fx);
        if (column >= columnBound || column + columnOffset >= width) {
            break;
        }
        float fy = 0.0f;
        for (int32_t i = 0; i < SCREEN_HEIGHT; i++, fy += step) {
            int64_t row = truncateFloat(fy);
            if (row >= rowBound || row + rowOffset >= height) {
                break;
            }
            uint8_t v = picture[(uint32_t)(row + rowOffset) * (uint32_t)width +
                                (uint32_t)(column + columnOffset)];
            plotLevel(buffer, (uint32_t)startX + (uint32_t)j, (uint32_t)startY + (uint32_t)i,
                      LEVEL_TEXT - v, bits, hw);
        }
    }
}

void drwHoriz(int32_t y, int32_t x1, int32_t x2, int32_t red, int32_t green, int32_t blue) {
    drwBufHoriz(addr, y, x1, x2, red, green, blue);
}

void drwVert(int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green, int32_t blue) {
    drwBufVert(addr, x, y1, y2, red, green, blue);
}

void drwBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red, int32_t green,
            int32_t blue) {
    drwBufBox(addr, x1, y1, x2, y2, red, green, blue);
}

void drwFullBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red, int32_t green,
                int32_t blue) {
    drwBufFullBox(addr, x1, y1, x2, y2, red, green, blue);
}

void clrBox(int32_t x, int32_t y, int32_t width, int32_t height) {
    clrBufBox(addr, x, y, width, height);
}

void dispImgRGB(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height) {
    dispBufImgRGB(addr, x, y, picture, width, height);
}

void dispIMG(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height,
             float step) {
    dispBufIMG(addr, x, y, picture, width, height, step);
}
