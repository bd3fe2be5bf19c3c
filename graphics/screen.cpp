// The graphics library: the off-screen buffer and its two pixel formats,
// text in the 8x12 font, lines, boxes and pictures.
//
// Every pixel is written as one of the two pixel writers writes it,
// setBufPixel (ink levels) or setBufPixelRGB (RGB colours), and only if it is
// on the 320x240 screen. The shapes, glyphs and pictures use the writers'
// inline parts (the pixel's value, its store) with what does not change
// from pixel to pixel worked out once per call: the pixel depth, the
// hardware type (neither changes while the program runs), the colour's
// value, and the clip, applied to a whole row or column before it is drawn.
// The bytes written are those of the pixel-by-pixel walk.
//
// Coordinates are signed 32-bit values. Where a loop adds an offset to one
// (a glyph's column, a line's next pixel), the sum is formed as an unsigned
// 32-bit value, so that it wraps as on the handheld instead of overflowing;
// a wrapped coordinate lands off the screen and is clipped like any other.
#include "graphics/screen.h"

#include "graphics/font.h"
#include "platform/platform.h"

#define ZORPA_ALWAYS_INLINE static inline __attribute__((always_inline))

// Bits per pixel of the buffers written: 4, or 16 once initScr found the
// colour model.
int32_t mode_bits = 4;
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
//
// A pixel's value is what a writer stores for it: on a 16-bit buffer the
// 16-bit word, kept with its low byte first as it goes into memory (so an ink
// level's word, stored high byte first, is kept byte-swapped), on a 4-bit
// buffer the nibble value, not masked to 4 bits.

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

// Stores value v at on-screen pixel i of a buffer of `bits` bits a pixel.
ZORPA_ALWAYS_INLINE void storeValue(uint8_t* buffer, uint32_t i, uint32_t v, int32_t bits) {
    if (bits == 16) {
        buffer[2 * i] = (uint8_t)v;
        buffer[2 * i + 1] = (uint8_t)(v >> 8);
    } else {
        placeNibble(buffer, i, v);
    }
}

// Luminance of an RGB colour for the 4-bit format: the components reduced to
// 4 bits each (unsigned shifts) and weighted 30/59/11 (ITU-R BT.601 luma
// rounded to hundredths), truncated; 0..15 for components in range.
ZORPA_ALWAYS_INLINE uint32_t luminance(int32_t red, int32_t green, int32_t blue) {
    return (((uint32_t)red >> 1) * 30 + ((uint32_t)green >> 2) * 59 + ((uint32_t)blue >> 1) * 11) /
           100;
}

// setBufPixelRGB's value of a colour. The 5-6-5 word is not masked: too large
// a green or blue spills into its neighbour's bits, and bits above 15 are
// dropped when it is stored.
ZORPA_ALWAYS_INLINE uint32_t colourValue(int32_t red, int32_t green, int32_t blue, int32_t bits) {
    if (bits == 16) {
        return ((uint32_t)red << 11) | ((uint32_t)green << 5) | (uint32_t)blue;
    }
    return luminance(red, green, blue);
}

// setBufPixel's value of an ink level; the hardware type matters only for a
// 4-bit buffer.
ZORPA_ALWAYS_INLINE uint32_t levelValue(int32_t level, int32_t bits, int32_t hw) {
    if (bits == 16) {
        // Level 31 is white; 0 stays black. Stored high byte first: for 0 and
        // 31, the only levels drawn on this model, the order does not matter.
        uint32_t v = (level == LEVEL_TEXT) ? 0xFFFFu : ((uint32_t)level & 0xFFFFu);
        return (v >> 8) | ((v & 0xFFu) << 8);
    }
    if (hw == HW_COLOUR) {
        // A 4-bit buffer on the colour model (only before initScr): no inversion.
        return (uint32_t)level >> 1;
    }
    // Grey-scale model: level 31 is black (nibble 0), level 0 white (15).
    return ((uint32_t)LEVEL_TEXT - (uint32_t)level) >> 1;
}

// setBufPixelRGB's body, with the pixel depth given.
ZORPA_ALWAYS_INLINE void plotRGB(uint8_t* buffer, uint32_t x, uint32_t y, int32_t red,
                                 int32_t green, int32_t blue, int32_t bits) {
    if (onScreen(x, y)) {
        storeValue(buffer, pixelIndex(x, y), colourValue(red, green, blue, bits), bits);
    }
}

// setBufPixel's body, with the pixel depth and the hardware type given.
ZORPA_ALWAYS_INLINE void plotLevel(uint8_t* buffer, uint32_t x, uint32_t y, int32_t level,
                                   int32_t bits, int32_t hw) {
    if (onScreen(x, y)) {
        storeValue(buffer, pixelIndex(x, y), levelValue(level, bits, hw), bits);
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
// transparent, where they are left alone. Rows are drawn top to bottom and
// each row left to right; a row below or above the screen is skipped whole.
void putBufChar(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t transparent) {
    const uint8_t* glyph = charMap_ascii + FONT_ROWS * (code & 0xFF);
    int32_t bits = mode_bits;
    int32_t hw = hwtype();
    int32_t strokeLevel = (transparent != 0 && hw == HW_COLOUR) ? LEVEL_CLEAR : LEVEL_TEXT;
    uint32_t stroke = levelValue(strokeLevel, bits, hw);
    uint32_t background = levelValue(LEVEL_CLEAR, bits, hw);
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t py = (uint32_t)y + i;
        if (py >= (uint32_t)SCREEN_HEIGHT) {
            continue;
        }
        uint32_t row = glyph[i];
        uint32_t rowStart = pixelIndex(0, py);
        if (transparent != 0) {
            // The stroke pixels only, found from the left with a count of
            // leading zeros.
            while (row != 0) {
                uint32_t j = (uint32_t)__builtin_clz(row) - 24;
                row ^= 0x80u >> j;
                uint32_t px = (uint32_t)x + j;
                if (px < (uint32_t)SCREEN_WIDTH) {
                    storeValue(buffer, rowStart + px, stroke, bits);
                }
            }
        } else {
            for (uint32_t j = 0; j < (uint32_t)FONT_COLUMNS; j++) {
                uint32_t px = (uint32_t)x + j;
                if (px < (uint32_t)SCREEN_WIDTH) {
                    storeValue(buffer, rowStart + px, (row & (0x80u >> j)) ? stroke : background,
                               bits);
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
    for (uint32_t i = 0; i < (uint32_t)FONT_ROWS; i++) {
        uint32_t py = (uint32_t)y + i;
        if (py >= (uint32_t)SCREEN_HEIGHT) {
            continue;
        }
        uint32_t row = glyph[i];
        uint32_t rowStart = pixelIndex(0, py);
        while (row != 0) {
            uint32_t j = (uint32_t)__builtin_clz(row) - 24;
            row ^= 0x80u >> j;
            uint32_t px = (uint32_t)x + j;
            if (px < (uint32_t)SCREEN_WIDTH) {
                storeValue(buffer, rowStart + px, v, bits);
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

// Stores value v at the pixels first..last (indices in one row, first <=
// last), left to right. On a 4-bit buffer the two writes to a byte, the even
// pixel's and then the odd one's, are made as one: the byte the second
// leaves, (v << 4 & 0xF0) | v, also when v spills above 15.
ZORPA_ALWAYS_INLINE void storeSpan(uint8_t* buffer, uint32_t first, uint32_t last, uint32_t v,
                                   int32_t bits) {
    if (bits == 16) {
        for (uint32_t i = first; i <= last; i++) {
            storeValue(buffer, i, v, bits);
        }
        return;
    }
    uint32_t i = first;
    if (i & 1) {
        placeNibble(buffer, i, v);
        i++;
    }
    uint8_t pair = (uint8_t)(((v << 4) & 0xF0) | v);
    for (; i < last; i += 2) {
        buffer[i >> 1] = pair;
    }
    if (i == last) {
        placeNibble(buffer, i, v);
    }
}

// Row y from the smaller to the larger of x1 and x2, both included, in
// value v. The clip is applied to the whole row before it is drawn: nothing
// when y is off the screen, else only the columns 0..319 between the ends.
ZORPA_ALWAYS_INLINE void lineRow(uint8_t* buffer, int32_t y, int32_t x1, int32_t x2, uint32_t v,
                                 int32_t bits) {
    if ((uint32_t)y >= (uint32_t)SCREEN_HEIGHT) {
        return;
    }
    int32_t first = x1 < x2 ? x1 : x2;
    int32_t last = x1 < x2 ? x2 : x1;
    first = first < 0 ? 0 : first;
    last = last > SCREEN_WIDTH - 1 ? SCREEN_WIDTH - 1 : last;
    if (first <= last) {
        storeSpan(buffer, pixelIndex((uint32_t)first, (uint32_t)y),
                  pixelIndex((uint32_t)last, (uint32_t)y), v, bits);
    }
}

// Column x from the smaller to the larger of y1 and y2, both included, top
// to bottom, in value v; clipped like lineRow.
ZORPA_ALWAYS_INLINE void lineColumn(uint8_t* buffer, int32_t x, int32_t y1, int32_t y2, uint32_t v,
                                    int32_t bits) {
    if ((uint32_t)x >= (uint32_t)SCREEN_WIDTH) {
        return;
    }
    int32_t first = y1 < y2 ? y1 : y2;
    int32_t last = y1 < y2 ? y2 : y1;
    first = first < 0 ? 0 : first;
    last = last > SCREEN_HEIGHT - 1 ? SCREEN_HEIGHT - 1 : last;
    for (int32_t y = first; y <= last; y++) {
        storeValue(buffer, pixelIndex((uint32_t)x, (uint32_t)y), v, bits);
    }
}

void drwBufHoriz(uint8_t* buffer, int32_t y, int32_t x1, int32_t x2, int32_t red, int32_t green,
                 int32_t blue) {
    int32_t bits = mode_bits;
    lineRow(buffer, y, x1, x2, colourValue(red, green, blue, bits), bits);
}

void drwBufVert(uint8_t* buffer, int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green,
                int32_t blue) {
    int32_t bits = mode_bits;
    lineColumn(buffer, x, y1, y2, colourValue(red, green, blue, bits), bits);
}

// Outline of the rectangle with corners (x1, y1) and (x2, y2), one pixel
// wide: row y1, row y2, column x1, column x2, in that order.
void drwBufBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
               int32_t green, int32_t blue) {
    int32_t bits = mode_bits;
    uint32_t v = colourValue(red, green, blue, bits);
    lineRow(buffer, y1, x1, x2, v, bits);
    lineRow(buffer, y2, x1, x2, v, bits);
    lineColumn(buffer, x1, y1, y2, v, bits);
    lineColumn(buffer, x2, y1, y2, v, bits);
}

// Filled rectangle with corners (x1, y1) and (x2, y2): every row between
// them, top to bottom, drawn from x1 to x2. Rows off the screen are skipped.
void drwBufFullBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
                   int32_t green, int32_t blue) {
    int32_t bits = mode_bits;
    uint32_t v = colourValue(red, green, blue, bits);
    int32_t first = y1 < y2 ? y1 : y2;
    int32_t last = y1 < y2 ? y2 : y1;
    first = first < 0 ? 0 : first;
    last = last > SCREEN_HEIGHT - 1 ? SCREEN_HEIGHT - 1 : last;
    for (int32_t y = first; y <= last; y++) {
        lineRow(buffer, y, x1, x2, v, bits);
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

// Value of the picture pixel at p (blue, green, red bytes): each byte cut to
// its 5-6-5 component and, when `lift` is set (the grey-scale model), each
// component lifted half-way to its maximum, c' = max - (max - c) / 2.
ZORPA_ALWAYS_INLINE uint32_t pictureValue(const uint8_t* p, int32_t lift, int32_t bits) {
    int32_t red = p[2] >> 3;
    int32_t green = p[1] >> 2;
    int32_t blue = p[0] >> 3;
    if (lift) {
        // max - c is never negative here, so halving it is a shift.
        red = 31 - (int32_t)((uint32_t)(31 - red) >> 1);
        green = 63 - (int32_t)((uint32_t)(63 - green) >> 1);
        blue = 31 - (int32_t)((uint32_t)(31 - blue) >> 1);
    }
    return colourValue(red, green, blue, bits);
}

// Index into the lifted grey table of the picture pixel at p: the top three
// bits of red, green and blue.
ZORPA_ALWAYS_INLINE uint32_t liftedGreyIndex(const uint8_t* p) {
    return ((uint32_t)(p[2] & 0xE0) << 1) | ((uint32_t)(p[1] & 0xE0) >> 2) | ((uint32_t)p[0] >> 5);
}

// Number of entries of the lifted grey table.
const uint32_t LIFTED_GREYS = 512;

// Writes `count` pixels of a picture row, from `in`, to a 16-bit buffer at
// `out`, with the colour model's values (no lifting). Two neighbours at a
// 4-aligned address are stored as one 32-bit word, which on a little-endian
// processor holds the same bytes in the same order.
__attribute__((noinline)) static void drawColourRow(uint8_t* out, const uint8_t* in,
                                                    uint32_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (((uintptr_t)out & 1) == 0) {
        if (((uintptr_t)out & 2) != 0 && count != 0) {
            storeValue(out, 0, pictureValue(in, 0, 16), 16);
            out += 2;
            in += 3;
            count--;
        }
        for (; count >= 2; count -= 2, out += 4, in += 6) {
            uint32_t word = pictureValue(in, 0, 16) | (pictureValue(in + 3, 0, 16) << 16);
            __builtin_memcpy(__builtin_assume_aligned(out, 4), &word, 4);
        }
    }
#endif
    for (; count != 0; count--, out += 2, in += 3) {
        storeValue(out, 0, pictureValue(in, 0, 16), 16);
    }
}

// Writes `count` pixels of a picture row, from `in`, to a 4-bit buffer from
// pixel index `first`, with the grey-scale model's lifted values taken from
// `grey` (see dispBufImgRGB). A lone pixel at either end shares its byte with
// a pixel outside and has its nibble placed alone.
__attribute__((noinline)) static void drawLiftedGreyRow(uint8_t* buffer, uint32_t first,
                                                        const uint8_t* in, uint32_t count,
                                                        const uint8_t* grey) {
    if ((first & 1) != 0) {
        placeNibble(buffer, first, grey[liftedGreyIndex(in)]);
        first++;
        in += 3;
        count--;
    }
    uint8_t* out = buffer + (first >> 1);
    for (uint32_t pairs = count >> 1; pairs != 0; pairs--, in += 6) {
        uint32_t left = grey[liftedGreyIndex(in)];
        uint32_t right = grey[liftedGreyIndex(in + 3)];
        *out++ = (uint8_t)((left << 4) | right);
    }
    if ((count & 1) != 0) {
        placeNibble(buffer, first + count - 1, grey[liftedGreyIndex(in)]);
    }
}

// Draws a picture in the RGB picture format (blue, green, red bytes; rows
// stored bottom-up) with its top-left corner at (x, y). Each byte is cut to
// its 5-6-5 component; on the grey-scale model each component is then lifted
// half-way to its maximum, so that the picture keeps to the light half of
// the grey levels (nibbles 8..15) and black text over it stays readable.
// Every pixel is written as setBufPixelRGB writes it.
//
// The drawn area: columns left of the screen are skipped in every stored
// row (-x of them, drawing w + x columns from screen column 0). For a
// picture placed partly above the screen (y < 0) the -y stored rows that are
// dropped are the last ones, the top of the picture: the drawn area is the
// h + y rows from screen row 0, stored row 0 still on its bottom row, so the
// picture lies where it would if the screen reached higher, with its top cut
// off, just as its left side is cut off for x < 0. At most 320 columns and
// 240 rows of the drawn area count, stored row i landing on the drawn area's
// row h' - 1 - i, h' its height.
//
// Of that area only the pixels on the screen are visited, row by row, each
// once, so the order of the visits does not change the bytes written. On the
// grey-scale model's 4-bit buffer a pixel's nibble depends only on the top
// three bits of its bytes (a lifted red is 16 + (byte >> 4), whose top four
// bits are 8 + (byte >> 5); likewise for green and blue), so the nibbles are
// looked up in a table of those 512 cases, worked out first with the writer's
// own formula, and two neighbours (nibbles of at most 15) make one byte.
void dispBufImgRGB(uint8_t* buffer, int32_t x, int32_t y, const uint8_t* picture, int32_t width,
                   int32_t height) {
    uint32_t skipped = 0;
    int64_t drawnWidth = width;
    int64_t startX = x;
    if (x < 0) {
        skipped = 0u - (uint32_t)x;
        drawnWidth = (int64_t)width + x;
        startX = 0;
    }
    int64_t drawnHeight = height;
    int64_t startY = y;
    if (y < 0) {
        drawnHeight = (int64_t)height + y;
        startY = 0;
    }
    int64_t columns = drawnWidth < SCREEN_WIDTH ? drawnWidth : SCREEN_WIDTH;
    int64_t rows = drawnHeight < SCREEN_HEIGHT ? drawnHeight : SCREEN_HEIGHT;
    // The on-screen part: screen columns startX.. and the screen rows of the
    // visited stored rows 0..rows - 1, from `bottom` upwards.
    int64_t lastX = startX + columns - 1;
    lastX = lastX < SCREEN_WIDTH - 1 ? lastX : SCREEN_WIDTH - 1;
    int64_t bottom = startY + drawnHeight - 1;
    int64_t topY = bottom - (rows - 1);
    int64_t lastY = bottom < SCREEN_HEIGHT - 1 ? bottom : SCREEN_HEIGHT - 1;
    if (columns <= 0 || rows <= 0 || startX > lastX || topY > lastY) {
        return;
    }
    uint32_t count = (uint32_t)(lastX - startX + 1);
    int32_t bits = mode_bits;
    int32_t lift = hwtype() != HW_COLOUR;
    uint8_t liftedGrey[LIFTED_GREYS];
    int32_t table = bits != 16 && lift;
    if (table) {
        for (uint32_t k = 0; k < LIFTED_GREYS; k++) {
            uint8_t sample[3] = {(uint8_t)((k & 7) << 5), (uint8_t)(((k >> 3) & 7) << 5),
                                 (uint8_t)((k >> 6) << 5)};
            liftedGrey[k] = (uint8_t)pictureValue(sample, 1, bits);
        }
    }
    for (int64_t screenY = topY; screenY <= lastY; screenY++) {
        uint32_t stored = (uint32_t)(bottom - screenY);
        const uint8_t* in = picture + 3u * (stored * (uint32_t)width + skipped);
        uint32_t first = pixelIndex((uint32_t)startX, (uint32_t)screenY);
        if (bits == 16 && !lift) {
            drawColourRow(buffer + 2 * first, in, count);
        } else if (table) {
            drawLiftedGreyRow(buffer, first, in, count, liftedGrey);
        } else {
            for (uint32_t i = first; i < first + count; i++, in += 3) {
                storeValue(buffer, i, pictureValue(in, lift, bits), bits);
            }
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
