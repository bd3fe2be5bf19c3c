// The text console on both hardware models: the cursor's rules (new lines,
// the end of a row with and without wrapping, newlines inside a string, the
// end of the page), integers, the screen-direct forms and the [esc] pause,
// checked on the bytes of the buffer and of the LCD memory.
#include "display/console.h"

#include "graphics/screen.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sim::Model;

// Test buffers start with this byte everywhere, a value that no ink level
// gives: pixel 0xAAAA on the colour model, grey 10 on the grey-scale model.
const uint8_t BACKGROUND_BYTE = 0xAA;
const int CELL_W = 8;
const int CELL_H = 12;

class Console : public zt::ModelTest {
  protected:
    void SetUp() override {
        zt::ModelTest::SetUp();
        mode_bits = 4; // a previous test's colour handheld leaves 16 behind
        initScr();
        resetConsole();
        buffer = fresh();
    }

    size_t bytes() const { return colour() ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY; }
    std::vector<uint8_t> fresh() const { return std::vector<uint8_t>(bytes(), BACKGROUND_BYTE); }
    uint32_t background() const { return colour() ? 0xAAAAu : 0xAu; }
    // What opaque text paints behind its strokes: ink level 0.
    uint32_t paper() const { return colour() ? 0x0000u : 0xFu; }
    uint8_t clearByte() const { return colour() ? 0x00 : 0xFF; }

    uint32_t pixelOf(const uint8_t* b, int x, int y) const {
        size_t i = static_cast<size_t>(SCREEN_WIDTH) * y + x;
        if (colour()) {
            return b[2 * i] | (b[2 * i + 1] << 8);
        }
        return x % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0x0F;
    }

    // Pixels of text cell (c, r) that still show the background.
    int untouchedIn(const uint8_t* b, int c, int r) const {
        int n = 0;
        for (int y = r * CELL_H; y < (r + 1) * CELL_H; y++) {
            for (int x = c * CELL_W; x < (c + 1) * CELL_W; x++) {
                n += pixelOf(b, x, y) == background();
            }
        }
        return n;
    }

    // The cells of the page that opaque text has painted (no background
    // pixel left), in reading order, as "c,r".
    std::vector<std::string> paintedCells(const uint8_t* b) const {
        std::vector<std::string> cells;
        for (int r = 0; r < 20; r++) {
            for (int c = 0; c < 40; c++) {
                int left = untouchedIn(b, c, r);
                if (left == 0) {
                    cells.push_back(std::to_string(c) + "," + std::to_string(r));
                } else if (left != CELL_W * CELL_H) {
                    cells.push_back("partly " + std::to_string(c) + "," + std::to_string(r));
                }
            }
        }
        return cells;
    }

    // True when cell (c, r) of `b` holds exactly the opaque glyph of `code`.
    bool holdsGlyph(const uint8_t* b, int c, int r, uint8_t code) const {
        std::vector<uint8_t> ref = fresh();
        putBufChar(ref.data(), c * CELL_W, r * CELL_H, code, 0);
        for (int y = r * CELL_H; y < (r + 1) * CELL_H; y++) {
            for (int x = c * CELL_W; x < (c + 1) * CELL_W; x++) {
                if (pixelOf(b, x, y) != pixelOf(ref.data(), x, y)) {
                    return false;
                }
            }
        }
        return true;
    }

    bool allBytes(const uint8_t* b, size_t n, uint8_t value) const {
        for (size_t i = 0; i < n; i++) {
            if (b[i] != value) {
                return false;
            }
        }
        return true;
    }

    uint8_t* buf() { return buffer.data(); }
    uint8_t* lcd() { return SCREEN_BASE_ADDR; }

    std::vector<uint8_t> buffer;
};

using Cells = std::vector<std::string>;

// The main program's frame: seven empty lines leave the cursor at row 7, and
// the first help line is drawn at pixel row 84.
TEST_P(Console, SevenEmptyLinesPutTheNextLineAtPixelRow84) {
    for (int i = 0; i < 7; i++) {
        displnBuf(buf(), "", 0, 1);
    }
    EXPECT_EQ(line, 7);
    EXPECT_EQ(col, 0);
    EXPECT_TRUE(allBytes(buf(), bytes(), BACKGROUND_BYTE)) << "an empty line drew something";

    // Transparent, as the program prints: strokes only, all inside the cell.
    displnBuf(buf(), "H", 0, 1);
    int changed = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            if (pixelOf(buf(), x, y) != background()) {
                ASSERT_TRUE(x < CELL_W && y >= 84 && y < 84 + CELL_H) << x << "," << y;
                EXPECT_EQ(pixelOf(buf(), x, y), 0u) << "transparent text is black";
                changed++;
            }
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(line, 8);

    // Opaque, the next row: the whole cell at pixel rows 96..107.
    displnBuf(buf(), "H", 0, 0);
    EXPECT_EQ(untouchedIn(buf(), 0, 8), 0);
    EXPECT_TRUE(holdsGlyph(buf(), 0, 8, 'H'));
}

// Three letters from column 38: the third is cut without wrapping and goes
// to the start of the next row with it.
TEST_P(Console, EndOfRowCutsOrWraps) {
    setConsoleRow(3);
    setConsoleCol(38);
    dispBuf(buf(), "abc", 0, 0);
    EXPECT_EQ(paintedCells(buf()), (Cells{"38,3", "39,3"}));
    EXPECT_TRUE(holdsGlyph(buf(), 38, 3, 'a'));
    EXPECT_TRUE(holdsGlyph(buf(), 39, 3, 'b'));
    EXPECT_EQ(col, 40);
    EXPECT_EQ(line, 3);

    // A cut row stays cut: the next glyph falls at x = 320 and nothing shows.
    std::vector<uint8_t> before = buffer;
    dispBuf(buf(), "xyz", 0, 0);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(col, 41);
    EXPECT_EQ(line, 3);
    // A new line brings the cursor back.
    displnBuf(buf(), "", 0, 0);
    dispBuf(buf(), "d", 0, 0);
    EXPECT_TRUE(holdsGlyph(buf(), 0, 4, 'd'));

    buffer = fresh();
    setConsoleRow(3);
    setConsoleCol(38);
    dispBuf(buf(), "abc", 1, 0);
    EXPECT_EQ(paintedCells(buf()), (Cells{"38,3", "39,3", "0,4"}));
    EXPECT_TRUE(holdsGlyph(buf(), 0, 4, 'c'));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(line, 4);
}

// A newline without wrapping is one blank cell in the same row: painted in
// the paper colour when opaque, left alone when transparent. With wrapping it
// starts the next row and draws nothing.
TEST_P(Console, NewlineInsideAString) {
    setConsoleRow(2);
    dispBuf(buf(), "a\nb", 0, 0);
    EXPECT_EQ(paintedCells(buf()), (Cells{"0,2", "1,2", "2,2"}));
    for (int y = 24; y < 36; y++) {
        for (int x = 8; x < 16; x++) {
            ASSERT_EQ(pixelOf(buf(), x, y), paper()) << x << "," << y;
        }
    }
    EXPECT_TRUE(holdsGlyph(buf(), 2, 2, 'b'));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(line, 2);

    buffer = fresh();
    setConsoleCol(0);
    dispBuf(buf(), "a\nb", 0, 1);
    EXPECT_EQ(untouchedIn(buf(), 1, 2), CELL_W * CELL_H);
    EXPECT_LT(untouchedIn(buf(), 2, 2), CELL_W * CELL_H);
    EXPECT_EQ(col, 3);

    buffer = fresh();
    setConsoleCol(0);
    dispBuf(buf(), "a\nb", 1, 0);
    EXPECT_EQ(paintedCells(buf()), (Cells{"0,2", "0,3"}));
    EXPECT_TRUE(holdsGlyph(buf(), 0, 3, 'b'));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(line, 3);
}

// The 20th new line after a reset runs past row 19: the cursor goes to row 0
// and the buffer is cleared; the next text is drawn on the cleared page.
TEST_P(Console, TwentiethLineClearsThePage) {
    for (int i = 0; i < 19; i++) {
        displnBuf(buf(), "x", 0, 0);
    }
    EXPECT_EQ(line, 19);
    EXPECT_EQ(paintedCells(buf()).size(), 19u);

    displnBuf(buf(), "x", 0, 0);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(col, 0);
    EXPECT_TRUE(allBytes(buf(), bytes(), clearByte())) << "page not cleared";

    displnBuf(buf(), "y", 0, 0);
    std::vector<uint8_t> expected(bytes(), clearByte());
    putBufChar(expected.data(), 0, 0, 'y', 0);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(line, 1);
}

// Wrapping past the last cell of the page, by the end of the row or by a
// newline, also starts a cleared page and goes on at its top.
struct PageEnd {
    const char* text;
    int32_t startCol;
};

TEST_P(Console, WrappingPastTheLastRowClearsThePage) {
    const PageEnd cases[] = {{"ab", 39}, {"a\nb", 0}};
    for (const PageEnd& pe : cases) {
        SCOPED_TRACE(pe.text);
        buffer = fresh();
        setConsoleRow(19);
        setConsoleCol(pe.startCol);
        dispBuf(buf(), pe.text, 1, 0);
        std::vector<uint8_t> expected(bytes(), clearByte());
        putBufChar(expected.data(), 0, 0, 'b', 0);
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(line, 0);
        EXPECT_EQ(col, 1);
    }
}

// Integers print in decimal like the text of their digits.
TEST_P(Console, IntegersPrintInDecimal) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{-42, "-42"}, {0, "0"}, {INT32_MIN, "-2147483648"}, {7, "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        buffer = fresh();
        resetConsole();
        dispiBuf(buf(), c.value, 0, 0);
        EXPECT_EQ(col, static_cast<int32_t>(std::string(c.text).size()));
        std::vector<uint8_t> expected = fresh();
        for (size_t i = 0; c.text[i] != '\0'; i++) {
            putBufChar(expected.data(), CELL_W * static_cast<int32_t>(i), 0,
                       static_cast<uint8_t>(c.text[i]), 0);
        }
        EXPECT_EQ(buffer, expected);
    }
}

// The screen-direct forms write the LCD memory exactly as the Buf forms
// write a buffer, and share the same cursor.
TEST_P(Console, ScreenFormsWriteTheLcd) {
    std::vector<uint8_t> lcdBefore(lcd(), lcd() + bytes());
    displn("hi", 0, 0);
    dispi(-7, 0, 1);
    disp("z", 1, 0);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(col, 3);

    std::vector<uint8_t> expected = lcdBefore;
    resetConsole();
    displnBuf(expected.data(), "hi", 0, 0);
    dispiBuf(expected.data(), -7, 0, 1);
    dispBuf(expected.data(), "z", 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(lcd(), lcd() + bytes()), expected);
    EXPECT_NE(expected, lcdBefore);
}

// ---- pause ----

// Counts the keypad reads and presses [esc] on the read given (0: never);
// stops the test process if the poll never ends.
struct EscPresser {
    sim::Device& dev;
    int pressOn;
    int reads = 0;

    void install() {
        dev.setPausePoint([this](sim::Device::PauseAt at) {
            if (at != sim::Device::PauseAt::KeyRead) {
                return;
            }
            reads++;
            if (reads == pressOn) {
                dev.setKey(sim::Key::Esc, true);
            }
            if (reads > 100000) {
                std::fprintf(stderr, "pause never saw [esc] pressed\n");
                std::abort();
            }
        });
    }
};

// With [esc] already down pause returns after a single read, and with no
// message and no prompt it shows nothing.
TEST_P(Console, PauseReturnsAtOnceWhenEscIsDown) {
    EscPresser presser{hh().dev, 0};
    presser.install();
    hh().dev.setKey(sim::Key::Esc, true);
    std::vector<uint8_t> lcdBefore(lcd(), lcd() + bytes());
    pause(nullptr, 0, 1, 0);
    pause("", 0, 1, 0);
    EXPECT_EQ(presser.reads, 2);
    EXPECT_EQ(std::vector<uint8_t>(lcd(), lcd() + bytes()), lcdBefore);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(col, 0);
}

// The message and the prompt go to the screen as two lines; then pause polls
// [esc], with the model's polarity, until it reads as pressed, and returns
// while it is still held.
TEST_P(Console, PauseShowsMessageAndPromptThenWaitsForEsc) {
    EscPresser presser{hh().dev, 5};
    presser.install();
    std::vector<uint8_t> expected(lcd(), lcd() + bytes());
    pause("Saved.", 0, 0, 1);
    EXPECT_GE(presser.reads, 5) << "returned before [esc] was pressed";
    EXPECT_LE(presser.reads, 6) << "went on polling after [esc] was pressed";
    EXPECT_TRUE(hh().dev.keyDown(sim::Key::Esc));
    EXPECT_EQ(line, 2);

    resetConsole();
    displnBuf(expected.data(), "Saved.", 0, 0);
    displnBuf(expected.data(), "Press [esc] to continue...", 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(lcd(), lcd() + bytes()), expected);
}

ZT_ON_BOTH_MODELS(Console);

} // namespace
