// The graphics library's lines and boxes: rows, columns, outlines, filled
// boxes and cleared boxes, on a buffer or on the screen.
#include "graphics/pixels.h"
#include "platform/platform.h"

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

// The screen forms: the shapes drawn straight into the LCD memory.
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
