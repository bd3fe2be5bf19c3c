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
