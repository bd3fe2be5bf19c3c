// The graphics library's text on both hardware models, checked on the bytes
// of the buffers: glyphs opaque, transparent and in RGB, and the string
// drawers' rows, wrapping and clipping.
#include "graphics/font.h"
#include "graphics/screen.h"
#include "tests/graphics_fixture.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace gfxt;

ZT_ON_BOTH_MODELS(Graphics);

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
    bool service(uint32_t number, sim::ServiceArgs& args) override {
        lengths += number == sim::SVC_LEN_STR ? 1 : 0;
        return sim::Device::service(number, args);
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

} // namespace
