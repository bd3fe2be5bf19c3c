// The graphics library's set-up, pixel writers and screen on both hardware
// models, checked on the bytes of the buffers and the LCD: initScr, the two
// pixel formats and their edge cases, clipping, clearing and copying whole
// buffers, and the screen-direct forms of every drawer.
#include "graphics/screen.h"
#include "tests/graphics_fixture.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace gfxt;

// Draws through the library into guarded frame buffers, or into the simulated LCD, and compares
// raw bytes with expected ones. The library keeps its state in the globals mode_bits,
// SCREEN_BASE_ADDR and addr, so a handheld has to exist and the library has to be started on it
// before a fixture test draws. Tests common to both models branch on colour(), while the format
// tests are tied to one model through OneModel. The last test runs every screen form beside its
// buffer form and expects identical memory.
ZT_ON_BOTH_MODELS(Graphics);

// A test of one model's pixel format, on a fresh handheld of that model.
template <Model M> class OneModel : public ::testing::Test {
  protected:
    // The handheld is built in the initialiser list, before the library starts, because initScr
    // takes the LCD address from the device. It stays a member so that addr points at live memory
    // for the whole test.
    OneModel() : hh(M) { startLibrary(); }
    Frame frame(int fill = 0x5A) const { return ModelView(M == Model::Colour).frame(fill); }
    uint32_t pixel(const Frame& f, int x, int y) const {
        return ModelView(M == Model::Colour).pixel(f, x, y);
    }
    zt::Handheld hh;
};
using GreyFormat = OneModel<Model::Grey>;
using ColourFormat = OneModel<Model::Colour>;

// ---- Buffer and pixels ------------------------------------------------------

TEST_P(Graphics, InitScrTakesTheFrameAddressAndThePixelDepth) {
    EXPECT_EQ(SCREEN_BASE_ADDR, addr);
    EXPECT_EQ(addr, hh().dev.frame());
    EXPECT_EQ(mode_bits, colour() ? 16 : 4);
}

TEST_P(Graphics, PixelWritersClipToTheScreen) {
    struct Case {
        int32_t x, y;
        bool written;
    } cases[] = {{0, 0, true},          {319, 239, true},      {320, 0, false},
                 {-1, 0, false},        {0, 240, false},       {0, -1, false},
                 {INT32_MIN, 0, false}, {0, INT32_MAX, false}, {INT32_MAX, INT32_MIN, false}};
    for (const Case& c : cases) {
        for (int writer = 0; writer < 2; writer++) {
            // Neither half of the fill byte 0x5A is 0 or 0xF, the only nibbles these two writers
            // store here, so a pixel that is written always changes the buffer.
            Frame f = frame();
            if (writer == 0) {
                setBufPixel(f.data(), c.x, c.y, 31);
            } else {
                setBufPixelRGB(f.data(), c.x, c.y, 0, 0, 0);
            }
            Frame untouched = frame();
            EXPECT_EQ(f.bytes() != untouched.bytes(), c.written)
                << "(" << c.x << ", " << c.y << ") writer " << writer;
            EXPECT_TRUE(f.guardsIntact());
        }
    }
}

// The word is red << 11 | green << 5 | blue, cut to 16 bits and stored low byte first, with no
// component masked. Red 255 gives 0x7F800, which is cut to 0xF800; green 64 gives 0x0800, red's
// lowest bit.
TEST_F(ColourFormat, SixteenBitRgbWordsAndTheirBytes) {
    struct Case {
        int32_t r, g, b;
        uint8_t low, high;
    } cases[] = {
        {31, 63, 31, 0xFF, 0xFF}, {31, 0, 0, 0x00, 0xF8},  {0, 63, 0, 0xE0, 0x07},
        {0, 0, 31, 0x1F, 0x00},   {255, 0, 0, 0x00, 0xF8}, // red's extra bits fall off the top
        {0, 64, 0, 0x00, 0x08},                            // green 64 spills into red
        {0, 0, 32, 0x20, 0x00},                            // blue 32 spills into green
    };
    for (const Case& c : cases) {
        Frame f = frame();
        setBufPixelRGB(f.data(), 5, 7, c.r, c.g, c.b);
        size_t i = 2 * (W * 7 + 5);
        EXPECT_EQ(f.data()[i], c.low) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(f.data()[i + 1], c.high) << c.r << "," << c.g << "," << c.b;
    }
}

// This is the opposite byte order to setBufPixelRGB: level 5 is stored as 00 05, which reads as
// the word 0x0500. Level 0x1234 shows that levels above 31 are neither clamped nor masked.
TEST_F(ColourFormat, SixteenBitInkLevelsAreStoredHighByteFirst) {
    struct Case {
        int32_t level;
        uint8_t first, second;
    } cases[] = {{31, 0xFF, 0xFF}, {0, 0x00, 0x00}, {5, 0x00, 0x05}, {0x1234, 0x12, 0x34}};
    for (const Case& c : cases) {
        Frame f = frame();
        setBufPixel(f.data(), 1, 0, c.level);
        EXPECT_EQ(f.data()[2], c.first) << c.level;
        EXPECT_EQ(f.data()[3], c.second) << c.level;
    }
}

// Full red, green and blue alone give 4, 8 and 1, which add up to 13, yet white gives 15. The
// result is therefore not a sum of components rounded down one by one.
TEST_F(GreyFormat, FourBitLuminanceOfRgbColours) {
    struct Case {
        int32_t r, g, b;
        uint32_t nibble;
    } cases[] = {{31, 63, 31, 15}, {31, 0, 0, 4}, {0, 63, 0, 8}, {0, 0, 31, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Frame f = frame(0x00);
        setBufPixelRGB(f.data(), 4, 3, c.r, c.g, c.b);
        EXPECT_EQ(pixel(f, 4, 3), c.nibble) << c.r << "," << c.g << "," << c.b;
    }
}

// The nibble is (31 - level) >> 1, so more ink means a smaller value and two neighbouring levels
// share one: 30 and 31 both give 0, while 15 gives 8 and 16 gives 7.
TEST_F(GreyFormat, FourBitInkLevels) {
    struct Case {
        int32_t level;
        uint32_t nibble;
    } cases[] = {{31, 0}, {0, 15}, {15, 8}, {30, 0}, {1, 15}, {16, 7}};
    for (const Case& c : cases) {
        Frame f = frame(0x00);
        setBufPixel(f.data(), 9, 2, c.level);
        EXPECT_EQ(pixel(f, 9, 2), c.nibble) << c.level;
    }
}

// Red 255 gives luminance 38 (0x26): at an even x the nibble is 6; at an odd
// x the low nibble is 6 and bit 1 of the left neighbour's high nibble is set.
TEST_F(GreyFormat, FourBitValueAboveFifteenSpillsOnlyAtOddColumns) {
    Frame even = frame(0x00);
    setBufPixelRGB(even.data(), 10, 0, 255, 0, 0);
    EXPECT_EQ(even.data()[5], 0x60);
    Frame odd = frame(0x00);
    setBufPixelRGB(odd.data(), 11, 0, 255, 0, 0);
    EXPECT_EQ(odd.data()[5], 0x26);
}

TEST_F(GreyFormat, FourBitNibblesArePlacedAndTheOtherHalfKept) {
    struct Case {
        int32_t x, y;
        // Two pixels share a byte, the even column in the high half. A row takes 160 bytes, so (0,
        // 1) lands in byte 160 and (319, 239) in the last one, 239 * 160 + 159 = 38399.
        size_t byte;
        bool high;
    } cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {0, 1, 160, true}, {319, 239, 38399, false}};
    for (const Case& c : cases) {
        for (int before : {0x00, 0xFF}) {
            // Steps of 2 reach each nibble value once, from 15 at level 0 down to 0 at level 30.
            for (int level = 0; level < 32; level += 2) {
                Frame f = frame(before);
                setBufPixel(f.data(), c.x, c.y, level);
                uint32_t n = (31 - level) >> 1;
                uint8_t expected = c.high ? static_cast<uint8_t>((n << 4) | (before & 0x0F))
                                          : static_cast<uint8_t>((before & 0xF0) | n);
                EXPECT_EQ(f.data()[c.byte], expected) << c.x << "," << c.y << " level " << level;
                Frame g = frame(before);
                // Copying the target byte across leaves g different from f only if some other byte
                // was changed.
                g.data()[c.byte] = f.data()[c.byte];
                EXPECT_EQ(f.bytes(), g.bytes()) << "another byte changed";
            }
        }
    }
}

TEST_P(Graphics, ClrBufFillsTheWholeBufferWithTheClearValue) {
    Frame f = frame();
    clrBuf(f.data());
    EXPECT_EQ(f.bytes(), std::vector<uint8_t>(bytes(), colour() ? 0x00 : 0xFF));
    EXPECT_TRUE(f.guardsIntact());
}

TEST_P(Graphics, RefreshScrCopiesTheFrameAndClrScrClearsTheScreen) {
    Frame f = frame(-1);
    int framesBefore = hh().dev.frames();
    // The LCD now holds the contents of f, so the clrScr below has something to erase.
    refreshScr(f.data());
    EXPECT_EQ(hh().dev.frames(), framesBefore + 1);
    EXPECT_EQ(std::memcmp(hh().dev.frame(), f.data(), bytes()), 0);
    clrScr();
    std::vector<uint8_t> lcd(hh().dev.frame(), hh().dev.frame() + bytes());
    EXPECT_EQ(lcd, std::vector<uint8_t>(bytes(), colour() ? 0x00 : 0xFF));
}

// Before initScr the library writes the 4-bit format on either model; the
// ink levels are inverted only on the grey-scale model.
TEST(GraphicsBeforeInitScr, FourBitBuffersOnEitherModel) {
    for (Model model : {Model::Grey, Model::Colour}) {
        zt::Handheld hh(model);
        // Set by hand because the global keeps its value between tests and may still be 16 after a
        // colour one.
        mode_bits = 4;
        Frame f(BUFFER_BYTES_GREY, 0x00);
        setBufPixel(f.data(), 0, 0, 31);
        setBufPixel(f.data(), 1, 0, 0);
        // Level 31 goes to the high half and level 0 to the low half. Inverted they become 0 and
        // 15, giving 0x0F; without inversion they become 15 and 0, giving 0xF0.
        EXPECT_EQ(f.data()[0], model == Model::Colour ? 0xF0 : 0x0F);
        clrBuf(f.data());
        EXPECT_EQ(f.data()[100], model == Model::Colour ? 0x00 : 0xFF);
        // The buffer has the 4-bit size on both models, so a clrBuf that went by the model instead
        // of mode_bits would run into the guard bytes here.
        EXPECT_TRUE(f.guardsIntact());
    }
}

// ---- Screen-direct forms ----------------------------------------------------

TEST_P(Graphics, ScreenFormsDrawIntoTheLcd) {
    uint8_t* lcd = addr;
    ASSERT_EQ(lcd, hh().dev.frame());
    std::vector<uint8_t> pic = randomPicture(30, 20, 3);
    const uint8_t grey[] = {0, 8, 16, 31};
    Frame expected = frame(0x11);
    // Both sides start from the same byte, so the final comparison also catches a screen form that
    // draws outside its shape. Each pair below must keep equal arguments and the same order, since
    // some shapes overlap: the row and the column cross at (7, 3).
    std::memset(lcd, 0x11, bytes());
    drwHoriz(3, 0, 100, 31, 0, 0);
    drwBufHoriz(expected.data(), 3, 0, 100, 31, 0, 0);
    drwVert(7, 0, 100, 0, 63, 0);
    drwBufVert(expected.data(), 7, 0, 100, 0, 63, 0);
    drwBox(10, 10, 50, 60, 0, 0, 31);
    drwBufBox(expected.data(), 10, 10, 50, 60, 0, 0, 31);
    drwFullBox(60, 60, 80, 90, 31, 63, 0);
    drwBufFullBox(expected.data(), 60, 60, 80, 90, 31, 63, 0);
    // Lies inside the full box just drawn, at columns and rows 65 to 69, so it clears drawn pixels
    // and not bare background.
    clrBox(65, 65, 5, 5);
    clrBufBox(expected.data(), 65, 65, 5, 5);
    dispImgRGB(200, 100, pic.data(), 30, 20);
    dispBufImgRGB(expected.data(), 200, 100, pic.data(), 30, 20);
    dispIMG(250, 200, grey, 2, 2, 1.0f);
    dispBufIMG(expected.data(), 250, 200, grey, 2, 2, 1.0f);
    drwStrRGB(0, 150, "rgb", 0, 31, 0, 0);
    drwBufStrRGB(expected.data(), 0, 150, "rgb", 0, 31, 0, 0);
    // The screen form takes an extra first argument that the buffer form lacks; the remaining
    // arguments line up.
    drwStr(nullptr, 0, 170, "text", 0, 0);
    drwBufStr(expected.data(), 0, 170, "text", 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(lcd, lcd + bytes()), expected.bytes());
}

} // namespace
