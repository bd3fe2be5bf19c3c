// The graphics library's font table: blank codes, distinct glyphs, and the
// layout rules of its shapes (baseline, descenders, the joining glyphs).
#include "graphics/font.h"
#include "tests/graphics_fixture.h"

#include <cstring>
#include <string>

namespace {

using namespace gfxt;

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
