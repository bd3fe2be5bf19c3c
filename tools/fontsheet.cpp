// zorpa-fontsheet: draws the program's font table as a PNG sheet, for
// looking at the glyphs.
//
//   zorpa-fontsheet OUTPUT.png [SCALE]
//
// The 256 glyphs stand in a 16x16 grid, code 16 * row + column, each cell
// enlarged SCALE times (default 3). Stroke pixels are black, the rest of
// each 8x12 cell pale yellow, so that glyphs reaching the cell's edges are
// seen to do so; the grid between the cells is grey.
#include "graphics/font.h"
#include "common/png.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SCALE]\n", argv[0]);
        return 2;
    }
    int scale = argc == 3 ? std::atoi(argv[2]) : 3;
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "zorpa-fontsheet: the scale is 1 to 16\n");
        return 2;
    }
    const int gap = 2;
    const int cellW = FONT_COLUMNS * scale;
    const int cellH = FONT_ROWS * scale;
    sim::RgbImage sheet = sim::makeImage(gap + 16 * (cellW + gap), gap + 16 * (cellH + gap));
    for (size_t i = 0; i < sheet.pixels.size(); ++i) {
        sheet.pixels[i] = 0x90;
    }
    for (int code = 0; code < FONT_GLYPHS; ++code) {
        int left = gap + (code % 16) * (cellW + gap);
        int top = gap + (code / 16) * (cellH + gap);
        for (int y = 0; y < cellH; ++y) {
            uint8_t row = charMap_ascii[code * FONT_ROWS + y / scale];
            for (int x = 0; x < cellW; ++x) {
                bool ink = row & (0x80 >> (x / scale));
                uint8_t* p = sheet.at(left + x, top + y);
                p[0] = ink ? 0x00 : 0xFF;
                p[1] = ink ? 0x00 : 0xF8;
                p[2] = ink ? 0x00 : 0xD8;
            }
        }
    }
    std::string error;
    if (!sim::writePng(argv[1], sheet, &error)) {
        std::fprintf(stderr, "zorpa-fontsheet: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
