// The 8x12 font of the graphics library, in code page 437 order.
//
// Glyph k is the 12 bytes from 12 * k: byte i is pixel row i of the
// character cell from the top, bit 7 its leftmost column and bit 0 its
// rightmost. The table is the library's own; it is declared here for the
// library and for the tests that check its shapes.
#ifndef ZORPA_GRAPHICS_FONT_H
#define ZORPA_GRAPHICS_FONT_H

#include <stdint.h>

const int32_t FONT_GLYPHS = 256;
const int32_t FONT_ROWS = 12;   // rows of a cell, one byte each
const int32_t FONT_COLUMNS = 8; // columns of a cell, one bit each

extern const uint8_t charMap_ascii[FONT_GLYPHS * FONT_ROWS];

#endif
