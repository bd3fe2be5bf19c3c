// The graphics library's pictures: the RGB picture format (the background)
// and the grey picture format, scaled, on a buffer or on the screen.
#include "graphics/pixels.h"
#include "platform/platform.h"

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

// The screen forms: the pictures drawn straight into the LCD memory.
void dispImgRGB(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height) {
    dispBufImgRGB(addr, x, y, picture, width, height);
}

void dispIMG(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height,
             float step) {
    dispBufIMG(addr, x, y, picture, width, height, step);
}
