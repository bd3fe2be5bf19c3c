// backloop.tns: the yardstick of the benchmark (docs/benchmarks.md). A second
// handheld program, built beside zorpa.tns with the same flags, start-up code
// and packer, and linked against the program's own picture `back` and
// platform layer. It does the one thing every main-loop pass of zorpa begins
// with, turning the background picture into the frame format, as a plain
// nested loop over the pixels: no row routines, no table, no word stores.
// zorpa-bench counts its instructions and sets the program's pass against
// them.
//
// The loops below write each pixel as the program's picture drawing does
// (graphics/pictures.cpp, dispBufImgRGB), so the benchmark can check the
// frame this program shows against the program's own drawing.
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "platform/platform.h"

// hwtype()'s answer on the colour model.
const int32_t HW_COLOUR = 1;

// Converts `back` into a 16-bit frame: each pixel's blue, green and red
// bytes cut to 5, 6 and 5 bits, packed as RGB565 and stored low byte first.
// Stored row 0 of the picture is the bottom row of the screen.
static void convertColour(uint8_t* buffer) {
    for (int32_t y = 0; y < BACK_HEIGHT; y++) {
        const uint8_t* row = back + 3 * (BACK_HEIGHT - 1 - y) * BACK_WIDTH;
        for (int32_t x = 0; x < BACK_WIDTH; x++) {
            const uint8_t* p = row + 3 * x;
            uint32_t red = p[2] >> 3;
            uint32_t green = p[1] >> 2;
            uint32_t blue = p[0] >> 3;
            uint32_t value = (red << 11) | (green << 5) | blue;
            uint8_t* out = buffer + 2 * (y * SCREEN_WIDTH + x);
            out[0] = (uint8_t)value;
            out[1] = (uint8_t)(value >> 8);
        }
    }
}

// Converts `back` into a 4-bit frame: each component cut to 5-6-5 bits and
// lifted half-way to its maximum (c' = max - (max - c) / 2), then reduced to
// its luminance, weighted 30/59/11 over 4-bit components; the nibble of an
// even x is the high one of its byte.
static void convertGrey(uint8_t* buffer) {
    for (int32_t y = 0; y < BACK_HEIGHT; y++) {
        const uint8_t* row = back + 3 * (BACK_HEIGHT - 1 - y) * BACK_WIDTH;
        for (int32_t x = 0; x < BACK_WIDTH; x++) {
            const uint8_t* p = row + 3 * x;
            uint32_t red = 31 - ((31 - (uint32_t)(p[2] >> 3)) >> 1);
            uint32_t green = 63 - ((63 - (uint32_t)(p[1] >> 2)) >> 1);
            uint32_t blue = 31 - ((31 - (uint32_t)(p[0] >> 3)) >> 1);
            uint32_t grey = ((red >> 1) * 30 + (green >> 2) * 59 + (blue >> 1) * 11) / 100;
            uint8_t* out = buffer + (y * SCREEN_WIDTH + x) / 2;
            if ((x & 1) == 0) {
                *out = (uint8_t)((*out & 0x0F) | (grey << 4));
            } else {
                *out = (uint8_t)((*out & 0xF0) | grey);
            }
        }
    }
}

// Converts the picture for the model it runs on into a frame buffer of its
// own, shows it (one copy to the LCD, as the program's frame ends) and
// releases it. Returns 0, or 1 when the buffer cannot be allocated.
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int32_t colour = hwtype() == HW_COLOUR;
    uint32_t bytes = colour ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY;
    uint8_t* buffer = (uint8_t*)allocMem(bytes);
    if (buffer == nullptr) {
        return 1;
    }
    if (colour) {
        convertColour(buffer);
    } else {
        convertGrey(buffer);
    }
    copyMem(framePointer(readReg32(LCD_FRAME_ADDR)), buffer, bytes);
    releaseMem(buffer);
    return 0;
}
