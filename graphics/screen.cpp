// The graphics library's globals and set-up: the LCD's address and the pixel
// depth learnt at start, the two pixel writers, and whole-buffer clearing and
// copying. The other files of the library (text, shapes, pictures) draw
// through the writers' inline parts in graphics/pixels.h.
#include "graphics/pixels.h"
#include "platform/platform.h"

// Bits per pixel of the buffers written: 4, or 16 once initScr found the
// colour model.
int32_t mode_bits = 4;
uint8_t* SCREEN_BASE_ADDR = nullptr; // the LCD memory, for drwStr and the console's screen forms
uint8_t* addr = nullptr;             // the LCD memory, for the other screen forms
// 1 when the LCD's frame is the native 240x320 panel, which takes the
// 320x240 picture transposed (platform's panelTransposed).
int32_t screen_transposed = 0;

// Learns the LCD's address from the controller and the pixel depth from the
// hardware type. Called once at start, before any drawing.
void initScr() {
    uint8_t* lcd = framePointer(readReg32(LCD_FRAME_ADDR));
    SCREEN_BASE_ADDR = lcd;
    addr = lcd;
    if (hwtype() == HW_COLOUR) {
        mode_bits = 16;
        screen_transposed = panelTransposed();
    }
}

// Two pixels of the picture a word, little-endian, 4-aligned.
static inline uint32_t loadPair(const uint8_t* at) {
    uint32_t word;
    __builtin_memcpy(&word, __builtin_assume_aligned(at, 4), 4);
    return word;
}
static inline void storePair(uint8_t* at, uint32_t word) {
    __builtin_memcpy(__builtin_assume_aligned(at, 4), &word, 4);
}

// Writes the 320x240 RGB565 picture `buffer` into the 240x320 frame: its
// pixel (x, y) at frame index x * 240 + y. Two columns at a time: a word of
// each of two picture rows y and y + 1 holds the pixels (x, y), (x + 1, y)
// and (x, y + 1), (x + 1, y + 1); paired again, they are a word of frame row
// x and one of frame row x + 1. Eight such pairs of rows a round, which
// keeps the copy within the interactive pass's budget (docs/benchmarks.md).
// Both addresses must be 4-aligned.
void copyTransposed(uint8_t* frame, const uint8_t* buffer) {
    const uint32_t pictureRow = 2u * (uint32_t)SCREEN_WIDTH;
    const uint32_t frameRow = 2u * (uint32_t)SCREEN_HEIGHT;
    const uint32_t pairsARound = 8;
    for (uint32_t x = 0; x < (uint32_t)SCREEN_WIDTH; x += 2) {
        const uint8_t* in = buffer + 2u * x;
        uint8_t* out = frame + frameRow * x;
        for (uint32_t round = 0; round < (uint32_t)SCREEN_HEIGHT / (2 * pairsARound); round++) {
#pragma GCC unroll 8
            for (uint32_t i = 0; i < pairsARound; i++) {
                uint32_t top = loadPair(in + 2u * i * pictureRow);
                uint32_t below = loadPair(in + (2u * i + 1u) * pictureRow);
                storePair(out + 4u * i, (top & 0xFFFFu) | (below << 16));
                storePair(out + frameRow + 4u * i, (top >> 16) | (below & 0xFFFF0000u));
            }
            in += 2u * pairsARound * pictureRow;
            out += 4u * pairsARound;
        }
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

// Copies a whole frame from the buffer to the LCD in one platform copy, or
// transposed on the native 240x320 panel.
void refreshScr(const uint8_t* buffer) {
    if (screen_transposed != 0) {
        copyTransposed(addr, buffer);
        return;
    }
    copyMem(addr, buffer, (uint32_t)mode_bits * 9600u);
}
