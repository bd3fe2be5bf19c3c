// The graphics library's lines and boxes on both hardware models, checked
// on the bytes of the buffers against their walks of pixel writes, and
// clearing a box.
#include "graphics/screen.h"
#include "tests/graphics_fixture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace gfxt;

// Checks the line and box drawers against slow reference versions that write one pixel at a time,
// then checks clrBufBox against a rectangle test made for each pixel. Each ShapeCase goes through
// drawShape on one buffer and referenceShape on another with the same starting bytes, and the two
// must end up identical. The reference relies on setBufPixelRGB for clipping and pixel format, so
// it shows only that the drawers agree with that writer. Two further tests check line ends and
// full coverage without the reference.
ZT_ON_BOTH_MODELS(Graphics);

// ---- Lines and boxes --------------------------------------------------------

enum class Shape { Horiz, Vert, Box, FullBox };

// The meaning of a to d depends on the shape; lines leave d unused and the table sets it to 0.
struct ShapeCase {
    Shape shape;
    int32_t a, b, c, d; // Horiz: y, x1, x2; Vert: x, y1, y2; boxes: x1, y1, x2, y2
};

// The shapes as walks of setBufPixelRGB, each line from its smaller end to
// its larger one. Far-off ends are brought to just outside the screen, which
// leaves out only pixels that the writer drops anyway.
int32_t nearScreen(int32_t v) {
    // Both limits are off the screen in either direction. Without them a walk from INT32_MIN to
    // INT32_MAX would never end, as x <= INT32_MAX always holds; with them it takes 333 steps, -2
    // to 330. A line wholly to one side shrinks to a single write that is dropped.
    return v < -2 ? -2 : v > 330 ? 330 : v;
}

void referenceRow(uint8_t* b, int32_t y, int32_t x1, int32_t x2, int r, int g, int bl) {
    for (int32_t x = nearScreen(std::min(x1, x2)); x <= nearScreen(std::max(x1, x2)); x++) {
        setBufPixelRGB(b, x, y, r, g, bl);
    }
}
void referenceColumn(uint8_t* b, int32_t x, int32_t y1, int32_t y2, int r, int g, int bl) {
    for (int32_t y = nearScreen(std::min(y1, y2)); y <= nearScreen(std::max(y1, y2)); y++) {
        setBufPixelRGB(b, x, y, r, g, bl);
    }
}
void referenceShape(uint8_t* b, const ShapeCase& s, int r, int g, int bl) {
    switch (s.shape) {
    case Shape::Horiz:
        referenceRow(b, s.a, s.b, s.c, r, g, bl);
        break;
    case Shape::Vert:
        referenceColumn(b, s.a, s.b, s.c, r, g, bl);
        break;
    case Shape::Box:
        // Rows come first and columns second, so the corners are written twice. Edges follow the
        // order of the arguments, not their size: for 317, 145, 2, 133 row 145 is walked before
        // row 133.
        referenceRow(b, s.b, s.a, s.c, r, g, bl);
        referenceRow(b, s.d, s.a, s.c, r, g, bl);
        referenceColumn(b, s.a, s.b, s.d, r, g, bl);
        referenceColumn(b, s.c, s.b, s.d, r, g, bl);
        break;
    case Shape::FullBox:
        for (int32_t y = nearScreen(std::min(s.b, s.d)); y <= nearScreen(std::max(s.b, s.d)); y++) {
            referenceRow(b, y, s.a, s.c, r, g, bl);
        }
        break;
    }
}
void drawShape(uint8_t* b, const ShapeCase& s, int r, int g, int bl) {
    switch (s.shape) {
    case Shape::Horiz:
        // The ends are passed on unsorted and unclamped, so the drawer itself has to cope with
        // swapped and extreme values.
        drwBufHoriz(b, s.a, s.b, s.c, r, g, bl);
        break;
    case Shape::Vert:
        drwBufVert(b, s.a, s.b, s.c, r, g, bl);
        break;
    case Shape::Box:
        drwBufBox(b, s.a, s.b, s.c, s.d, r, g, bl);
        break;
    case Shape::FullBox:
        drwBufFullBox(b, s.a, s.b, s.c, s.d, r, g, bl);
        break;
    }
}

TEST_P(Graphics, ShapesAreTheirPixelWalks) {
    // Covers swapped ends, single pixels, and lines that cross or miss the screen. The box from
    // (-20, -20) to (400, 300) has all four edges outside and must draw nothing, whereas the one
    // at (310, 230) shows only its top and left edges. The full box from (-5, 236) leaves columns
    // 0 to 3 of rows 236 to 239.
    const ShapeCase shapes[] = {{Shape::Horiz, 5, 10, 3, 0},
                                {Shape::Horiz, 5, 7, 7, 0},
                                {Shape::Horiz, 0, -50, 400, 0},
                                {Shape::Horiz, 239, 318, 330, 0},
                                {Shape::Horiz, -1, 0, 319, 0},
                                {Shape::Horiz, 240, 0, 319, 0},
                                {Shape::Horiz, 9, INT32_MIN, INT32_MAX, 0},
                                {Shape::Vert, 3, 100, 20, 0},
                                {Shape::Vert, 319, -10, 300, 0},
                                {Shape::Vert, 320, 0, 239, 0},
                                {Shape::Vert, 0, INT32_MAX, INT32_MIN, 0},
                                {Shape::Box, 2, 133, 317, 145},
                                {Shape::Box, 317, 145, 2, 133},
                                {Shape::Box, 50, 10, 50, 30},
                                {Shape::Box, -20, -20, 400, 300},
                                {Shape::Box, 310, 230, 330, 250},
                                {Shape::FullBox, 4, 135, 167, 143},
                                {Shape::FullBox, 167, 143, 4, 135},
                                {Shape::FullBox, 0, 0, 319, 239},
                                {Shape::FullBox, -5, 236, 3, 250},
                                {Shape::FullBox, 1, 1, 2, 1},
                                {Shape::FullBox, 300, -100, 320, 5}};
    // Black, the bar colours, and red 255, whose 4-bit value 38 spills into
    // the left neighbour, so that the order of the writes shows.
    const int colours[][3] = {{0, 0, 0}, {0, 0, 255}, {0, 127, 0}, {255, 0, 0}, {31, 63, 31}};
    int n = 0;
    for (const ShapeCase& s : shapes) {
        for (const auto& c : colours) {
            // Both calls must return the same bytes, or the comparison would fail before anything
            // was drawn. Varied contents also reveal a drawer that disturbs the other half of a
            // shared 4-bit byte.
            Frame drawn = frame(-1);
            Frame walked = frame(-1);
            drawShape(drawn.data(), s, c[0], c[1], c[2]);
            referenceShape(walked.data(), s, c[0], c[1], c[2]);
            ASSERT_EQ(drawn.bytes(), walked.bytes())
                << "shape " << n << " colour " << c[0] << "," << c[1] << "," << c[2];
            ASSERT_TRUE(drawn.guardsIntact());
        }
        ++n;
    }
}

TEST_P(Graphics, LineEndsAreIncludedInEitherOrder) {
    Frame f = frame(0x00);
    drwBufHoriz(f.data(), 5, 10, 3, 31, 63, 31);
    for (int x = 0; x < W; x++) {
        // Both ends count, so 10 to 3 sets eight pixels. White is non-zero in both formats, which
        // makes it easy to tell from the zeroed background.
        EXPECT_EQ(pixel(f, x, 5) != 0, x >= 3 && x <= 10) << x;
    }
    Frame box = frame(0x00);
    // With x1 equal to x2 both sides fall on column 50 and the top and bottom are one pixel each,
    // so the overlapping writes still leave 21 pixels.
    drwBufBox(box.data(), 50, 10, 50, 30, 31, 63, 31);
    int set = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            set += pixel(box, x, y) != 0;
        }
    }
    EXPECT_EQ(set, 21); // one column, rows 10..30
}

TEST_P(Graphics, AFullScreenBoxCoversEveryPixel) {
    Frame f = frame(-1);
    drwBufFullBox(f.data(), 319, 239, 0, 0, 31, 63, 31);
    // White is 0xF in 4 bits and 0xFFFF in 16, so full coverage makes every byte 0xFF on either
    // model.
    EXPECT_EQ(f.bytes(), std::vector<uint8_t>(bytes(), 0xFF));
}

// ---- Clearing a box ---------------------------------------------------------

TEST_P(Graphics, ClrBufBoxSetsTheClippedRectangleToTheClearValue) {
    struct Case {
        // The last two values are a width and a height, not a second corner. Several cases aim at
        // shared bytes in the 4-bit format: 3, 0, 4, 1 covers columns 3 to 6, which is half a
        // byte, a whole one and another half. Others are empty, lie off the screen or have a far
        // edge beyond 32 bits.
        int32_t x, y, w, h;
    } cases[] = {{3, 0, 4, 1},
                 {0, 0, 320, 240},
                 {-5, -5, 10, 10},
                 {315, 235, 10, 10},
                 {1, 7, 1, 3},
                 {2, 7, 1, 3},
                 {1, 100, 2, 1},
                 {318, 0, 2, 240},
                 {330, 0, 5, 5},
                 {0, 250, 5, 5},
                 {10, 10, 0, 5},
                 {10, 10, 5, -1},
                 {-400, 0, 300, 5},
                 {INT32_MAX, INT32_MAX, INT32_MAX, 4},
                 {5, 5, INT32_MAX, INT32_MAX}};
    uint32_t clear = colour() ? 0x0000u : 0xFu;
    for (const Case& c : cases) {
        Frame f = frame(-1);
        Frame before = frame(-1);
        clrBufBox(f.data(), c.x, c.y, c.w, c.h);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                // The sums are made in 64 bits because 5 + INT32_MAX would overflow an int32_t. A
                // zero or negative size needs no special case: for y 10 and h -1 no row is both at
                // least 10 and below 9.
                bool inside = x >= int64_t{c.x} && x < int64_t{c.x} + c.w && y >= int64_t{c.y} &&
                              y < int64_t{c.y} + c.h;
                ASSERT_EQ(pixel(f, x, y), inside ? clear : pixel(before, x, y))
                    << "box " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << ","
                    << y;
            }
        }
        ASSERT_TRUE(f.guardsIntact());
    }
}

} // namespace
