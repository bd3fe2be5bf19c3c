// The inline parts of the two pixel writers, shared by every file of the
// graphics library (not by its callers): a pixel's index and clip test, the
// values the writers store for an ink level or an RGB colour, and their
// stores into the 4-bit and the 16-bit formats.
//
// Every pixel is written as one of the two pixel writers writes it,
// setBufPixel (ink levels) or setBufPixelRGB (RGB colours), and only if it is
// on the 320x240 screen. The shapes, glyphs and pictures use these parts
// with what does not change from pixel to pixel worked out once per call:
// the pixel depth, the hardware type (neither changes while the program
// runs), the colour's value, and the clip, applied to a whole row or column
// before it is drawn. The bytes written are those of the pixel-by-pixel walk.
//
// Coordinates are signed 32-bit values. Where a loop adds an offset to one
// (a glyph's column, a line's next pixel), the sum is formed as an unsigned
// 32-bit value, so that it wraps as on the handheld instead of overflowing;
// a wrapped coordinate lands off the screen and is clipped like any other.
//
// A pixel's value is what a writer stores for it: on a 16-bit buffer the
// 16-bit word, kept with its low byte first as it goes into memory (so an ink
// level's word, stored high byte first, is kept byte-swapped), on a 4-bit
// buffer the nibble value, not masked to 4 bits.
#ifndef ZORPA_GRAPHICS_PIXELS_H
#define ZORPA_GRAPHICS_PIXELS_H

#include "graphics/screen.h"

#include <stdint.h>

#define ZORPA_ALWAYS_INLINE static inline __attribute__((always_inline))

// The library's globals (graphics/screen.cpp) live in the program's own
// image, never in a shared library: declared hidden, they are reached
// relative to the code in every file of the library, not through the table
// of addresses that position-independent code uses for other symbols.
extern int32_t mode_bits __attribute__((visibility("hidden")));
extern uint8_t* SCREEN_BASE_ADDR __attribute__((visibility("hidden")));
extern uint8_t* addr __attribute__((visibility("hidden")));
extern int32_t screen_transposed __attribute__((visibility("hidden")));

// hwtype()'s answer on the colour model.
const int32_t HW_COLOUR = 1;
// Ink levels: the console's text colour and the colour of a cleared screen.
const int32_t LEVEL_TEXT = 31;
const int32_t LEVEL_CLEAR = 0;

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

#endif
