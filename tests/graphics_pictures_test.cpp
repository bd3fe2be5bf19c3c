// The graphics library's pictures on both hardware models, checked on the
// bytes of the buffers: the RGB picture format against its walk of pixel
// writes (every colour, every alignment, every edge), the background
// picture, and the grey picture format and its scaling.
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "tests/graphics_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace gfxt;

ZT_ON_BOTH_MODELS(Graphics);

// ---- Pictures ---------------------------------------------------------------

// dispBufImgRGB as its walk of setBufPixelRGB: columns outer, rows inner,
// stored row i on row h' - 1 - i of the drawn area, and for y < 0 the last
// -y stored rows (the picture's top) dropped.
void referencePicture(uint8_t* b, int32_t x, int32_t y, const uint8_t* pic, int32_t w, int32_t h,
                      bool grey) {
    int32_t skip = x < 0 ? -x : 0;
    int32_t drawnW = x < 0 ? w + x : w;
    int32_t startX = x < 0 ? 0 : x;
    int32_t drawnH = y < 0 ? h + y : h;
    int32_t startY = y < 0 ? 0 : y;
    for (int32_t j = 0; j < drawnW && j < 320; j++) {
        for (int32_t i = 0; i < drawnH && i < 240; i++) {
            size_t p = static_cast<size_t>(i) * w + skip + j;
            int32_t red = pic[3 * p + 2] >> 3;
            int32_t green = pic[3 * p + 1] >> 2;
            int32_t blue = pic[3 * p] >> 3;
            if (grey) {
                red = 31 - (31 - red) / 2;
                green = 63 - (63 - green) / 2;
                blue = 31 - (31 - blue) / 2;
            }
            setBufPixelRGB(b, startX + j, startY + drawnH - 1 - i, red, green, blue);
        }
    }
}

TEST_P(Graphics, RgbPicturesAreTheirPixelWalks) {
    struct Case {
        int32_t x, y, w, h;
    } cases[] = {{0, 0, 320, 240},   {1, 0, 320, 240}, {-5, -7, 320, 240},  {313, 233, 20, 20},
                 {3, 1, 7, 5},       {4, 2, 8, 6},     {-319, 0, 320, 240}, {0, -239, 320, 240},
                 {319, 239, 1, 1},   {320, 0, 5, 5},   {0, 240, 5, 5},      {-20, 0, 20, 5},
                 {10, 10, 400, 300}, {7, 3, 0, 5},     {7, 3, 5, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pic = randomPicture(c.w, c.h, 11);
        // Buffers at every alignment: the 16-bit rows are stored a word at a
        // time where they can be.
        for (size_t offset = 0; offset < 4; offset++) {
            Frame drawn = frame(-1, offset);
            Frame walked = frame(-1, offset);
            dispBufImgRGB(drawn.data(), c.x, c.y, pic.data(), c.w, c.h);
            referencePicture(walked.data(), c.x, c.y, pic.data(), c.w, c.h, !colour());
            ASSERT_EQ(drawn.bytes(), walked.bytes())
                << c.x << "," << c.y << " " << c.w << "x" << c.h << " offset " << offset;
            ASSERT_TRUE(drawn.guardsIntact());
        }
    }
}

// Every one of the 2^24 colours, 76800 to a full-screen picture.
TEST_P(Graphics, EveryColourOfAPictureIsItsPixelWalk) {
    const uint32_t perPicture = W * H;
    std::vector<uint8_t> pic(3 * perPicture);
    for (uint32_t first = 0; first < (1u << 24); first += perPicture) {
        for (uint32_t i = 0; i < perPicture; i++) {
            uint32_t c = (first + i) & 0xFFFFFF;
            pic[3 * i] = static_cast<uint8_t>(c);
            pic[3 * i + 1] = static_cast<uint8_t>(c >> 8);
            pic[3 * i + 2] = static_cast<uint8_t>(c >> 16);
        }
        Frame drawn = frame(0x00);
        Frame walked = frame(0x00);
        dispBufImgRGB(drawn.data(), 0, 0, pic.data(), W, H);
        referencePicture(walked.data(), 0, 0, pic.data(), W, H, !colour());
        ASSERT_EQ(drawn.bytes(), walked.bytes()) << "colours from " << first;
    }
}

TEST_P(Graphics, PictureRowsAreStoredBottomUp) {
    // 2x2: stored row 0 is blue then green, stored row 1 red then white.
    const uint8_t pic[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    Frame f = frame(0x00);
    dispBufImgRGB(f.data(), 10, 20, pic, 2, 2);
    Frame expected = frame(0x00);
    int lift = colour() ? 0 : 1;
    auto put = [&](int x, int y, int r, int g, int b) {
        if (lift) {
            r = 31 - (31 - r) / 2;
            g = 63 - (63 - g) / 2;
            b = 31 - (31 - b) / 2;
        }
        setBufPixelRGB(expected.data(), x, y, r, g, b);
    };
    put(10, 21, 0, 0, 31);
    put(11, 21, 0, 63, 0);
    put(10, 20, 31, 0, 0);
    put(11, 20, 31, 63, 31);
    EXPECT_EQ(f.bytes(), expected.bytes());
}

TEST_P(Graphics, PictureLeftOfTheScreenShowsItsRightColumns) {
    std::vector<uint8_t> pic(3 * 20 * 1);
    for (int i = 0; i < 20; i++) {
        pic[3 * i + 2] = static_cast<uint8_t>(i * 8); // red = column * 8
    }
    Frame f = frame(0x00);
    dispBufImgRGB(f.data(), -5, 0, pic.data(), 20, 1);
    for (int x = 0; x < 15; x++) {
        Frame one = frame(0x00);
        int red = ((x + 5) * 8) >> 3;
        if (!colour()) {
            red = 31 - (31 - red) / 2;
        }
        setBufPixelRGB(one.data(), x, 0, red, colour() ? 0 : 32, colour() ? 0 : 16);
        EXPECT_EQ(pixel(f, x, 0), pixel(one, x, 0)) << x;
    }
    EXPECT_EQ(pixel(f, 15, 0), 0u);
}

// Placed at y < 0 the picture's top rows are cut off: stored row 0 stays on
// the drawn area's bottom row, the last -y stored rows are not drawn.
TEST_P(Graphics, PictureAboveTheScreenLosesItsTopRows) {
    const int rows = 10;
    std::vector<uint8_t> pic(3 * rows);
    for (int i = 0; i < rows; i++) {
        pic[3 * i] = static_cast<uint8_t>(8 * (i + 1)); // blue = 8 * (stored row + 1)
    }
    Frame f = frame(0x00);
    dispBufImgRGB(f.data(), 0, -3, pic.data(), 1, rows);
    for (int y = 0; y < rows; y++) {
        Frame one = frame(0x00);
        int stored = 6 - y; // screen row 6 holds stored row 0
        if (stored >= 0) {
            int blue = (8 * (stored + 1)) >> 3;
            int r = 0, g = 0;
            if (!colour()) {
                r = 16;
                g = 32;
                blue = 31 - (31 - blue) / 2;
            }
            setBufPixelRGB(one.data(), 0, y, r, g, blue);
        }
        EXPECT_EQ(pixel(f, 0, y), pixel(one, 0, y)) << "row " << y;
    }
}

TEST_P(Graphics, PureRedPicturePixel) {
    const uint8_t pic[] = {0x00, 0x00, 0xFF};
    Frame f = frame(0x00);
    dispBufImgRGB(f.data(), 0, 0, pic, 1, 1);
    // Colour: 0xF800. Grey: components lifted to 31, 32, 16, luminance 10.
    EXPECT_EQ(pixel(f, 0, 0), colour() ? 0xF800u : 10u);
}

// The background picture on the screen: on the grey-scale model it uses only
// the light half of the grey levels; behind the help lines (rows 84..119)
// and the gauges (rows 121..239) it is light on both models.
TEST_P(Graphics, BackgroundPictureIsLightBehindTextAndGauges) {
    Frame f = frame(0x00);
    dispBufImgRGB(f.data(), 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            uint32_t v = pixel(f, x, y);
            bool behindText = (y >= 84 && y <= 119) || y >= 121;
            if (!colour()) {
                ASSERT_GE(v, 8u) << x << "," << y;
                if (behindText) {
                    ASSERT_GE(v, 14u) << x << "," << y;
                }
            } else if (behindText) {
                ASSERT_GE(v >> 11, 24u) << x << "," << y;
                ASSERT_GE((v >> 5) & 0x3F, 48u) << x << "," << y;
                ASSERT_GE(v & 0x1F, 24u) << x << "," << y;
            }
        }
    }
}

// dispBufIMG as its walk of setBufPixel, for a step of 1: every source pixel
// v becomes ink level 31 - v.
TEST_P(Graphics, GreyPictureAtStepOne) {
    std::vector<uint8_t> pic(6 * 4);
    for (size_t i = 0; i < pic.size(); i++) {
        pic[i] = static_cast<uint8_t>(i % 32);
    }
    Frame f = frame(-1);
    Frame expected = frame(-1);
    dispBufIMG(f.data(), 100, 50, pic.data(), 6, 4, 1.0f);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 6; j++) {
            setBufPixel(expected.data(), 100 + j, 50 + i, 31 - pic[6 * i + j]);
        }
    }
    EXPECT_EQ(f.bytes(), expected.bytes());
}

TEST_P(Graphics, GreyPictureScaledByTheStep) {
    const uint8_t pic[] = {0, 31, 10, 20}; // 2x2
    // A step of 0.5 shows each source pixel as a 2x2 block.
    Frame half = frame(-1);
    Frame halfExpected = frame(-1);
    dispBufIMG(half.data(), 10, 10, pic, 2, 2, 0.5f);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            setBufPixel(halfExpected.data(), 10 + j, 10 + i, 31 - pic[2 * (i / 2) + j / 2]);
        }
    }
    EXPECT_EQ(half.bytes(), halfExpected.bytes());
    // A step of 2 shows every other pixel of every other row.
    std::vector<uint8_t> big(5 * 5);
    for (size_t i = 0; i < big.size(); i++) {
        big[i] = static_cast<uint8_t>(i);
    }
    Frame two = frame(-1);
    Frame twoExpected = frame(-1);
    dispBufIMG(two.data(), 0, 0, big.data(), 5, 5, 2.0f);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            setBufPixel(twoExpected.data(), j, i, 31 - big[5 * (2 * i) + 2 * j]);
        }
    }
    EXPECT_EQ(two.bytes(), twoExpected.bytes());
}

// Left of and above the screen the source is entered -x * step columns and
// -y * step rows in; no byte outside the picture is read (the picture ends
// the vector, where the sanitizer build would see a read beyond it).
TEST_P(Graphics, GreyPictureOffTheTopLeftAndNoReadOutside) {
    std::vector<uint8_t> pic(8 * 8);
    for (size_t i = 0; i < pic.size(); i++) {
        pic[i] = static_cast<uint8_t>(i % 32);
    }
    Frame f = frame(-1);
    Frame expected = frame(-1);
    dispBufIMG(f.data(), -3, -2, pic.data(), 8, 8, 2.0f);
    // Column offset 6 and row offset 4; the bounds, 5 columns and 6 rows,
    // are cut by the picture's end: source column 6 only (6 + 2 = 8 stops),
    // source rows 4 and 6 (4 + 4 = 8 stops).
    for (int i = 0; i < 2; i++) {
        setBufPixel(expected.data(), 0, i, 31 - pic[8 * (4 + 2 * i) + 6]);
    }
    EXPECT_EQ(f.bytes(), expected.bytes());
    // A step that is not positive draws nothing.
    Frame none = frame(-1);
    dispBufIMG(none.data(), 0, 0, pic.data(), 8, 8, -1.0f);
    dispBufIMG(none.data(), 0, 0, pic.data(), 8, 8, std::nanf(""));
    EXPECT_EQ(none.bytes(), frame(-1).bytes());
}

} // namespace
