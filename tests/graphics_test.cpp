// The graphics library on both hardware models, checked on the bytes of the
// buffers: the two pixel formats and their edge cases, clipping, the string
// drawers' rows, lines, boxes, clearing a box, both picture formats, the
// screen-direct forms, and the font table's layout.
//
// Shapes and pictures are defined as walks of pixel writes; several tests
// therefore compare a drawing with that walk made here, pixel by pixel,
// through setBufPixelRGB or setBufPixel, on the same starting bytes.
#include "graphics/font.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "tests/fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using sim::Model;

const int W = 320;
const int H = 240;
// Bytes kept on both sides of every test buffer, which no drawing may touch.
const size_t GUARD = 64;
const uint8_t GUARD_BYTE = 0xC3;

// A frame-sized buffer between two guard areas, filled with `fill` bytes or
// with pseudo-random ones. `offset` shifts its start from an 8-aligned
// address, for the code paths that depend on alignment.
class Frame {
  public:
    Frame(size_t bytes, int fill, size_t offset = 0)
        : offset_(offset), size_(bytes), store_(bytes + 2 * GUARD + 8, GUARD_BYTE) {
        uintptr_t base = reinterpret_cast<uintptr_t>(store_.data()) + GUARD;
        start_ = GUARD + ((8 - base % 8) % 8) + offset_;
        if (fill >= 0) {
            std::memset(data(), fill, size_);
        } else {
            std::mt19937 random(7);
            for (size_t i = 0; i < size_; i++) {
                data()[i] = static_cast<uint8_t>(random());
            }
        }
    }
    uint8_t* data() { return store_.data() + start_; }
    const uint8_t* data() const { return store_.data() + start_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return {data(), data() + size_}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < store_.size(); i++) {
            bool inside = i >= start_ && i < start_ + size_;
            if (!inside && store_[i] != GUARD_BYTE) {
                return false;
            }
        }
        return true;
    }

  private:
    size_t offset_;
    size_t size_;
    size_t start_ = 0;
    std::vector<uint8_t> store_;
};

// The value of pixel (x, y): the nibble of a 4-bit buffer, the 16-bit word
// (low byte first in memory) of a 16-bit one.
uint32_t pixelOf(const uint8_t* b, bool wide, int x, int y) {
    size_t i = static_cast<size_t>(W) * y + x;
    if (wide) {
        return b[2 * i] | (b[2 * i + 1] << 8);
    }
    return x % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0x0F;
}

bool glyphBit(int code, int row, int column) {
    return (charMap_ascii[code * FONT_ROWS + row] >> (7 - column)) & 1;
}

// The library's globals as at program start, then initScr as the program
// calls it (a previous test's colour handheld leaves mode_bits at 16).
void startLibrary() {
    mode_bits = 4;
    SCREEN_BASE_ADDR = nullptr;
    addr = nullptr;
    initScr();
}

// What the tests ask of a handheld's model: its buffers and pixel values.
class ModelView {
  public:
    explicit ModelView(bool colour) : colour_(colour) {}
    bool wide() const { return colour_; }
    size_t bytes() const { return colour_ ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY; }
    Frame frame(int fill = 0x5A, size_t offset = 0) const { return Frame(bytes(), fill, offset); }
    uint32_t pixel(const Frame& f, int x, int y) const { return pixelOf(f.data(), colour_, x, y); }
    // What ink levels 31 and 0 give on this model.
    uint32_t inkText() const { return colour_ ? 0xFFFFu : 0x0u; }
    uint32_t inkClear() const { return colour_ ? 0x0000u : 0xFu; }

  private:
    bool colour_;
};

// A test run on each model in turn, on a fresh handheld with the library
// started.
class Graphics : public zt::ModelTest {
  protected:
    void SetUp() override {
        zt::ModelTest::SetUp();
        startLibrary();
    }
    ModelView view() const { return ModelView(colour()); }
    bool wide() const { return colour(); }
    size_t bytes() const { return view().bytes(); }
    Frame frame(int fill = 0x5A, size_t offset = 0) const { return view().frame(fill, offset); }
    uint32_t pixel(const Frame& f, int x, int y) const { return view().pixel(f, x, y); }
    uint32_t inkText() const { return view().inkText(); }
    uint32_t inkClear() const { return view().inkClear(); }
};

// A test of one model's pixel format, on a fresh handheld of that model.
template <Model M> class OneModel : public ::testing::Test {
  protected:
    OneModel() : hh(M) { startLibrary(); }
    Frame frame(int fill = 0x5A) const { return ModelView(M == Model::Colour).frame(fill); }
    uint32_t pixel(const Frame& f, int x, int y) const {
        return ModelView(M == Model::Colour).pixel(f, x, y);
    }
    zt::Handheld hh;
};
using GreyFormat = OneModel<Model::Grey>;
using ColourFormat = OneModel<Model::Colour>;

ZT_ON_BOTH_MODELS(Graphics);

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
        size_t byte;
        bool high;
    } cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {0, 1, 160, true}, {319, 239, 38399, false}};
    for (const Case& c : cases) {
        for (int before : {0x00, 0xFF}) {
            for (int level = 0; level < 32; level += 2) {
                Frame f = frame(before);
                setBufPixel(f.data(), c.x, c.y, level);
                uint32_t n = (31 - level) >> 1;
                uint8_t expected = c.high ? static_cast<uint8_t>((n << 4) | (before & 0x0F))
                                          : static_cast<uint8_t>((before & 0xF0) | n);
                EXPECT_EQ(f.data()[c.byte], expected) << c.x << "," << c.y << " level " << level;
                Frame g = frame(before);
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
        mode_bits = 4;
        Frame f(BUFFER_BYTES_GREY, 0x00);
        setBufPixel(f.data(), 0, 0, 31);
        setBufPixel(f.data(), 1, 0, 0);
        EXPECT_EQ(f.data()[0], model == Model::Colour ? 0xF0 : 0x0F);
        clrBuf(f.data());
        EXPECT_EQ(f.data()[100], model == Model::Colour ? 0x00 : 0xFF);
        EXPECT_TRUE(f.guardsIntact());
    }
}

// ---- Text -------------------------------------------------------------------

TEST_P(Graphics, OpaqueGlyphPaintsItsWholeCell) {
    Frame f = frame();
    putBufChar(f.data(), 16, 24, 'A', 0);
    int changed = 0;
    for (int row = 0; row < FONT_ROWS; row++) {
        for (int col = 0; col < FONT_COLUMNS; col++) {
            uint32_t expected = glyphBit('A', row, col) ? inkText() : inkClear();
            EXPECT_EQ(pixel(f, 16 + col, 24 + row), expected) << col << "," << row;
        }
    }
    Frame untouched = frame();
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            bool inCell = x >= 16 && x < 24 && y >= 24 && y < 36;
            changed += !inCell && pixel(f, x, y) != pixel(untouched, x, y);
        }
    }
    EXPECT_EQ(changed, 0);
}

// Transparent text and RGB text change only the stroke pixels: black (ink
// level 0 on the colour model, 31 on the grey-scale model) or the colour.
TEST_P(Graphics, TransparentAndRgbGlyphsChangeOnlyTheirStrokes) {
    for (int rgb = 0; rgb < 2; rgb++) {
        Frame f = frame();
        Frame untouched = frame();
        if (rgb) {
            putBufCharRGB(f.data(), 40, 50, 'g', 31, 0, 0);
        } else {
            putBufChar(f.data(), 40, 50, 'g', 1);
        }
        uint32_t stroke = rgb ? (colour() ? 0xF800u : 4u) : 0u;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                bool strokePixel =
                    x >= 40 && x < 48 && y >= 50 && y < 62 && glyphBit('g', y - 50, x - 40);
                EXPECT_EQ(pixel(f, x, y), strokePixel ? stroke : pixel(untouched, x, y))
                    << x << "," << y << (rgb ? " rgb" : " transparent");
            }
        }
    }
}

// Checks that `drawn` is `base` with the glyphs (code, x, y) drawn by
// putBufChar with the transparent flag, in that order: the string drawers'
// placing of characters, compared on whole buffers.
void expectCells(const Frame& drawn, const Frame& base,
                 const std::vector<std::tuple<int, int, int>>& cells, int transparent) {
    Frame expected = base;
    for (auto [code, x, y] : cells) {
        putBufChar(expected.data(), x, y, code, transparent);
    }
    ASSERT_EQ(drawn.bytes(), expected.bytes());
}

TEST_P(Graphics, StringCharactersAdvanceEightPixels) {
    Frame f = frame();
    Frame base = frame();
    drwBufStr(f.data(), 0, 0, "Hi", 0, 0);
    expectCells(f, base, {{'H', 0, 0}, {'i', 8, 0}}, 0);
}

TEST_P(Graphics, AFullTextRowHoldsThirtyNineCharacters) {
    std::string text;
    for (int i = 0; i < 45; i++) {
        text += static_cast<char>('A' + i % 26);
    }
    for (int wrap = 0; wrap < 2; wrap++) {
        Frame f = frame();
        drwBufStr(f.data(), 0, 0, text.c_str(), wrap, 1);
        std::vector<std::tuple<int, int, int>> cells;
        for (int i = 0; i < 45; i++) {
            if (i < 39) {
                cells.push_back({text[i], 8 * i, 0});
            } else if (wrap) {
                cells.push_back({text[i], 8 * (i - 39), 12});
            }
        }
        expectCells(f, frame(), cells, 1);
    }
}

TEST_P(Graphics, NewlineStartsARowOnlyWhenWrapping) {
    Frame wrapped = frame();
    drwBufStr(wrapped.data(), 100, 50, "ab\ncd", 1, 0);
    expectCells(wrapped, frame(), {{'a', 100, 50}, {'b', 108, 50}, {'c', 0, 62}, {'d', 8, 62}}, 0);
    // Without wrapping the newline is a space: opaque, its cell is painted.
    Frame straight = frame();
    drwBufStr(straight.data(), 100, 50, "ab\ncd", 0, 0);
    expectCells(straight, frame(),
                {{'a', 100, 50}, {'b', 108, 50}, {' ', 116, 50}, {'c', 124, 50}, {'d', 132, 50}},
                0);
    EXPECT_EQ(pixel(straight, 116, 50), inkClear());
    // Transparent or in RGB, the newline's cell keeps what it showed.
    Frame transparent = frame();
    drwBufStr(transparent.data(), 100, 50, "ab\ncd", 0, 1);
    Frame rgb = frame();
    drwBufStrRGB(rgb.data(), 100, 50, "ab\ncd", 0, 0, 0, 0);
    Frame untouched = frame();
    for (int y = 50; y < 62; y++) {
        for (int x = 116; x < 124; x++) {
            EXPECT_EQ(pixel(transparent, x, y), pixel(untouched, x, y));
            EXPECT_EQ(pixel(rgb, x, y), pixel(untouched, x, y));
        }
    }
}

TEST_P(Graphics, AStringStartedNearTheRightEdge) {
    Frame straight = frame();
    drwBufStr(straight.data(), 316, 20, "XY", 0, 0);
    // Only the left four columns of the X show; nothing follows.
    expectCells(straight, frame(), {{'X', 316, 20}}, 0);
    Frame wrapped = frame();
    drwBufStr(wrapped.data(), 316, 20, "XY", 1, 0);
    expectCells(wrapped, frame(), {{'X', 316, 20}, {'Y', 0, 32}}, 0);
    EXPECT_TRUE(straight.guardsIntact());
}

TEST_P(Graphics, RgbStringsFollowTheSameRowRules) {
    std::string text(45, 'M');
    Frame f = frame();
    drwBufStrRGB(f.data(), 0, 0, text.c_str(), 1, 0, 63, 0);
    Frame expected = frame();
    for (int i = 0; i < 45; i++) {
        putBufCharRGB(expected.data(), i < 39 ? 8 * i : 8 * (i - 39), i < 39 ? 0 : 12, 'M', 0, 63,
                      0);
    }
    EXPECT_EQ(f.bytes(), expected.bytes());
}

TEST_P(Graphics, RowsBelowTheScreenAreClippedWhileTheLoopRunsOn) {
    Frame f = frame();
    drwBufStr(f.data(), 0, 232, "A\nB\nC", 1, 0);
    expectCells(f, frame(), {{'A', 0, 232}}, 0);
    EXPECT_TRUE(f.guardsIntact());
    // The visible rows 0..7 of the A are there.
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            EXPECT_EQ(pixel(f, col, 232 + row), glyphBit('A', row, col) ? inkText() : inkClear());
        }
    }
}

TEST_P(Graphics, HighCodesDrawTheirGlyphsAndBlankCodesDrawBlankCells) {
    Frame f = frame();
    const char text[] = {'\xDB', '\xFF', ' ', '\x80', 0};
    drwBufStr(f.data(), 0, 0, text, 0, 0);
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(pixel(f, x, y), inkText());       // 0xDB, the full block
            EXPECT_EQ(pixel(f, 8 + x, y), inkClear());  // 0xFF, blank
            EXPECT_EQ(pixel(f, 16 + x, y), inkClear()); // space
            EXPECT_EQ(pixel(f, 24 + x, y), glyphBit(0x80, y, x) ? inkText() : inkClear());
        }
    }
    Frame zero = frame();
    putBufChar(zero.data(), 0, 0, 0, 0);
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(pixel(zero, x, y), inkClear());
        }
    }
}

// A device that counts the string-length service.
class CountingDevice : public sim::Device {
  public:
    using sim::Device::Device;
    int32_t lenStr(const char* text) override {
        ++lengths;
        return sim::Device::lenStr(text);
    }
    int lengths = 0;
};

TEST(GraphicsStrings, EachStringIsMeasuredOnce) {
    zt::BasicHandheld<CountingDevice> hh(Model::Colour);
    mode_bits = 4;
    initScr();
    Frame f(BUFFER_BYTES_COLOUR, 0);
    drwBufStr(f.data(), 0, 0, "a string of forty-five characters, or so.....", 1, 0);
    EXPECT_EQ(hh.dev.lengths, 1);
    drwBufStrRGB(f.data(), 0, 0, "", 0, 1, 2, 3);
    EXPECT_EQ(hh.dev.lengths, 2);
}

// ---- Lines and boxes --------------------------------------------------------

enum class Shape { Horiz, Vert, Box, FullBox };

struct ShapeCase {
    Shape shape;
    int32_t a, b, c, d; // Horiz: y, x1, x2; Vert: x, y1, y2; boxes: x1, y1, x2, y2
};

// The shapes as walks of setBufPixelRGB, each line from its smaller end to
// its larger one. Far-off ends are brought to just outside the screen, which
// leaves out only pixels that the writer drops anyway.
int32_t nearScreen(int32_t v) {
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
        EXPECT_EQ(pixel(f, x, 5) != 0, x >= 3 && x <= 10) << x;
    }
    Frame box = frame(0x00);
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
    EXPECT_EQ(f.bytes(), std::vector<uint8_t>(bytes(), 0xFF));
}

// ---- Clearing a box ---------------------------------------------------------

TEST_P(Graphics, ClrBufBoxSetsTheClippedRectangleToTheClearValue) {
    struct Case {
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

// ---- Pictures ---------------------------------------------------------------

// A picture in the RGB picture format: `width` x `height` pixels of
// pseudo-random bytes.
std::vector<uint8_t> randomPicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> p(3 * static_cast<size_t>(width) * height);
    for (uint8_t& b : p) {
        b = static_cast<uint8_t>(random());
    }
    return p;
}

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

// ---- Screen-direct forms ----------------------------------------------------

TEST_P(Graphics, ScreenFormsDrawIntoTheLcd) {
    uint8_t* lcd = addr;
    ASSERT_EQ(lcd, hh().dev.frame());
    std::vector<uint8_t> pic = randomPicture(30, 20, 3);
    const uint8_t grey[] = {0, 8, 16, 31};
    Frame expected = frame(0x11);
    std::memset(lcd, 0x11, bytes());
    drwHoriz(3, 0, 100, 31, 0, 0);
    drwBufHoriz(expected.data(), 3, 0, 100, 31, 0, 0);
    drwVert(7, 0, 100, 0, 63, 0);
    drwBufVert(expected.data(), 7, 0, 100, 0, 63, 0);
    drwBox(10, 10, 50, 60, 0, 0, 31);
    drwBufBox(expected.data(), 10, 10, 50, 60, 0, 0, 31);
    drwFullBox(60, 60, 80, 90, 31, 63, 0);
    drwBufFullBox(expected.data(), 60, 60, 80, 90, 31, 63, 0);
    clrBox(65, 65, 5, 5);
    clrBufBox(expected.data(), 65, 65, 5, 5);
    dispImgRGB(200, 100, pic.data(), 30, 20);
    dispBufImgRGB(expected.data(), 200, 100, pic.data(), 30, 20);
    dispIMG(250, 200, grey, 2, 2, 1.0f);
    dispBufIMG(expected.data(), 250, 200, grey, 2, 2, 1.0f);
    drwStrRGB(0, 150, "rgb", 0, 31, 0, 0);
    drwBufStrRGB(expected.data(), 0, 150, "rgb", 0, 31, 0, 0);
    drwStr(nullptr, 0, 170, "text", 0, 0);
    drwBufStr(expected.data(), 0, 170, "text", 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(lcd, lcd + bytes()), expected.bytes());
}

// ---- The font table ---------------------------------------------------------

bool glyphBlank(int code) {
    for (int r = 0; r < FONT_ROWS; r++) {
        if (charMap_ascii[code * FONT_ROWS + r] != 0) {
            return false;
        }
    }
    return true;
}
bool columnUsed(int code, int column) {
    for (int r = 0; r < FONT_ROWS; r++) {
        if (glyphBit(code, r, column)) {
            return true;
        }
    }
    return false;
}
bool rowUsed(int code, int row) {
    return charMap_ascii[code * FONT_ROWS + row] != 0;
}

TEST(Font, BlankCodesAndDistinctGlyphs) {
    int drawn = 0;
    for (int code = 0; code < FONT_GLYPHS; code++) {
        bool blank = code == 0 || code == 32 || code == 255;
        EXPECT_EQ(glyphBlank(code), blank) << code;
        drawn += !glyphBlank(code);
        for (int other = 0; other < code; other++) {
            if (!blank) {
                EXPECT_NE(std::memcmp(charMap_ascii + code * FONT_ROWS,
                                      charMap_ascii + other * FONT_ROWS, FONT_ROWS),
                          0)
                    << "codes " << other << " and " << code << " look the same";
            }
        }
    }
    EXPECT_EQ(drawn, 253);
}

TEST(Font, CapitalsAndDigitsStandOnRowsOneToNine) {
    std::string upright = "ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789";
    for (char c : upright) {
        EXPECT_FALSE(rowUsed(c, 0)) << c;
        EXPECT_TRUE(rowUsed(c, 1)) << c;
        EXPECT_TRUE(rowUsed(c, 9)) << c;
        EXPECT_FALSE(rowUsed(c, 10)) << c;
        EXPECT_FALSE(rowUsed(c, 11)) << c;
    }
    // The Q's tail is its only part below the baseline.
    EXPECT_TRUE(rowUsed('Q', 9));
    EXPECT_FALSE(rowUsed('Q', 11));
}

TEST(Font, DescendersReachTheLastRows) {
    for (char c : std::string("gjpqy")) {
        EXPECT_TRUE(rowUsed(c, 10) || rowUsed(c, 11)) << c;
    }
    for (char c : std::string("acemnorsuvwxz")) {
        EXPECT_FALSE(rowUsed(c, 10)) << c;
        EXPECT_FALSE(rowUsed(c, 11)) << c;
    }
}

// Ordinary characters keep column 7 empty; the inverse bullet and circle,
// the shades, box drawing and blocks, and the underscore reach the edges.
TEST(Font, OnlyJoiningGlyphsUseTheLastColumn) {
    for (int code = 0; code < FONT_GLYPHS; code++) {
        bool joins = code == 8 || code == 10 || code == '_' || (code >= 0xB0 && code <= 0xDF);
        if (!joins) {
            EXPECT_FALSE(columnUsed(code, 7)) << code;
        }
    }
    EXPECT_EQ(charMap_ascii[0xDB * FONT_ROWS + 0], 0xFF); // full block
    EXPECT_EQ(charMap_ascii[0xDB * FONT_ROWS + 11], 0xFF);
    bool underscoreFull = false;
    for (int r = 0; r < FONT_ROWS; r++) {
        underscoreFull = underscoreFull || charMap_ascii['_' * FONT_ROWS + r] == 0xFF;
    }
    EXPECT_TRUE(underscoreFull);
}

TEST(Font, BoxDrawingJoinsItsNeighbours) {
    // Horizontal strokes reach both side edges on the same rows ...
    for (int code : {0xC4, 0xCD, 0xC5, 0xCE, 0xC2, 0xCB}) {
        bool joined = false;
        for (int r = 0; r < FONT_ROWS; r++) {
            joined = joined || (glyphBit(code, r, 0) && glyphBit(code, r, 7));
        }
        EXPECT_TRUE(joined) << code;
    }
    // ... and vertical ones the top and bottom edges in the same columns.
    for (int code : {0xB3, 0xBA, 0xC5, 0xCE, 0xB4, 0xB9}) {
        bool joined = false;
        for (int c = 0; c < FONT_COLUMNS; c++) {
            joined = joined || (glyphBit(code, 0, c) && glyphBit(code, 11, c));
        }
        EXPECT_TRUE(joined) << code;
    }
}

} // namespace
