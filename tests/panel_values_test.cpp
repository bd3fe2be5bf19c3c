// The frequency panel on values at and past its limits: the danger limits
// and their colours, infinite and zero values, positions that would
// overflow, and marks of words the panel's ranges do not reach.
#include "tests/panel_fixture.h"

#include "display/panel.h"

#include "clock/clock.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace panelTests;

// ---- Texts and the danger limits ----

struct Danger {
    Model model;
    int32_t word;
    const char* texts[3];
    bool red[3];
};

const Danger DANGERS[] = {
    // Grey-scale fixed base 27 MHz: below the Base row's lower limit 28.
    {Model::Grey,
     0x1F1102,
     {"Base frequency :   027 MHz - Dangerous!", "CPU  frequency :   013 MHz ",
      "AHB  frequency :   013 MHz "},
     {true, false, false}},
    // Grey-scale AHB 3 MHz, below 4.
    {Model::Grey,
     0x4102,
     {"Base frequency :   027 MHz - Dangerous!", "CPU  frequency :   013 MHz ",
      "AHB  frequency :   003 MHz - Dangerous!"},
     {true, false, true}},
    // A CPU frequency of 0 is dangerous on both models.
    {Model::Grey,
     0x11FE,
     {"Base frequency :   027 MHz - Dangerous!", "CPU  frequency :   000 MHz - Dangerous!",
      "AHB  frequency :   000 MHz - Dangerous!"},
     {true, true, true}},
    // Colour AHB: 66 and 22 are the last safe values, 67 and 21 dangerous.
    {Model::Colour,
     0x36B002,
     {"Base frequency :   270 MHz ", "CPU  frequency :   270 MHz ",
      "AHB  frequency :   067 MHz - Dangerous!"},
     {false, false, true}},
    {Model::Colour,
     0x2B1002,
     {"Base frequency :   132 MHz ", "CPU  frequency :   132 MHz ", "AHB  frequency :   066 MHz "},
     {false, false, false}},
    {Model::Colour,
     0x2B5002,
     {"Base frequency :   132 MHz ", "CPU  frequency :   132 MHz ", "AHB  frequency :   022 MHz "},
     {false, false, false}},
    {Model::Colour,
     0x2AD002,
     {"Base frequency :   126 MHz ", "CPU  frequency :   126 MHz ",
      "AHB  frequency :   021 MHz - Dangerous!"},
     {false, false, true}},
    // Colour Base 0 MHz: all three rows are 0 and dangerous.
    {Model::Colour,
     0x1002,
     {"Base frequency :   000 MHz - Dangerous!", "CPU  frequency :   000 MHz - Dangerous!",
      "AHB  frequency :   000 MHz - Dangerous!"},
     {true, true, true}},
};

void PrintTo(const Danger& d, std::ostream* out) {
    *out << modelText(d.model) << " word 0x" << std::hex << d.word << std::dec;
}

class PanelDanger : public ::testing::TestWithParam<Danger> {};

TEST_P(PanelDanger, DangerousValuesReadInRed) {
    const Danger& d = GetParam();
    PanelScreen s(d.model);
    s.markersAt(d.word);
    dispcpuconfig(s.buffer.data(), d.word);
    for (int r = 0; r < 3; r++) {
        const int32_t y1 = ROW_Y0[r] + ROW_HEIGHT;
        const int32_t red = d.red[r] ? 255 : 0;
        auto text = s.textsAlone({{X0, y1 - 11, d.texts[r], red, 0, 0}});
        EXPECT_EQ(s.differences(text, y1 - 9, y1), "") << "row " << r << ": " << d.texts[r];
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, PanelDanger, ::testing::ValuesIn(DANGERS),
                         [](const ::testing::TestParamInfo<Danger>& info) {
                             return modelText(info.param.model) + "_" + hexName(info.param.word);
                         });

// ---- Infinite, zero and out-of-range values ----

// A negative value is infinite: the bar runs to x1, a negative start or last
// value puts its marker at the frame's right end (here the row maximum 189 at
// x 159, not x1), and the 40-character text loses its "!" to the 39-character
// limit of the string drawer.
TEST(Panel, NegativeValueIsInfiniteAtTheRightEnd) {
    PanelScreen s(Model::Colour);
    const int32_t y0 = ROW_Y0[1], y1 = y0 + ROW_HEIGHT;
    drawBar(s.buffer.data(), X0, y0, X1, y1, "CPU ", 0, 378, 189, -1, -1, -5, 0, 0, 255, 0, 378, 1);

    auto text = s.textsAlone({{X0, y1 - 11, "CPU  frequency :   Infinite - Dangerous", 255, 0, 0}});
    EXPECT_EQ(s.differences(text, y1 - 9, y1), "");
    for (int y = y1 - 9; y <= y1; y++) {
        for (int x = X0 + 8 * 39; x < SCREEN_WIDTH; x++) {
            ASSERT_EQ(s.at(x, y), s.background()) << "40th character drawn at " << x << "," << y;
        }
    }

    EXPECT_EQ(s.at(X1 - 1, y0 + 14), 0x1FE0u); // the bar reaches x1
    EXPECT_EQ(s.at(X1 + 1, y0 + 14), s.background());
    // Its lowest row y1 - 10 lies under the text line's red "I" of "Infinite".
    for (int y = y0 + 10; y <= y1 - 11; y++) {
        EXPECT_EQ(s.at(159, y), BLACK) << "start marker at the frame's end, y " << y;
    }
    EXPECT_EQ(s.at(X1, y0 + 10), s.background());
    EXPECT_EQ(s.at(X1, y1 - 10), s.background());
}

// The same through the panel: a CPU divisor step of 0 gives infinite CPU and
// AHB frequencies and unbounded row maxima, whose frames run to the screen's
// right edge and whose labels lie beyond it.
TEST(Panel, ZeroCpuDivisorShowsInfiniteRows) {
    PanelScreen s(Model::Colour);
    const int32_t word = 0x109000;
    s.markersAt(word);
    dispcpuconfig(s.buffer.data(), word);
    const char* texts[3] = {"Base frequency :   198 MHz ",
                            "CPU  frequency :   Infinite - Dangerous!",
                            "AHB  frequency :   Infinite - Dangerous!"};
    for (int r = 0; r < 3; r++) {
        const int32_t y0 = ROW_Y0[r], y1 = y0 + ROW_HEIGHT;
        auto text = s.textsAlone({{X0, y1 - 11, texts[r], r == 0 ? 0 : 255, 0, 0}});
        EXPECT_EQ(s.differences(text, y1 - 9, y1), "") << "row " << r;
    }
    for (int r = 1; r < 3; r++) {
        const int32_t y0 = ROW_Y0[r], y1 = y0 + ROW_HEIGHT;
        EXPECT_EQ(s.at(SCREEN_WIDTH - 1, y0 + 12), BLACK) << "frame to the edge, row " << r;
        EXPECT_EQ(s.at(SCREEN_WIDTH - 1, y1 - 12), BLACK) << "frame to the edge, row " << r;
        EXPECT_EQ(s.at(X1 - 1, y0 + 20), r == 1 ? 0x1FE0u : 0xF800u) << "bar to x1, row " << r;
        EXPECT_EQ(s.at(X1, y0 + 10), BLACK) << "marker at x1, row " << r;
        EXPECT_EQ(s.at(SCREEN_WIDTH - 1, y0 + 5), s.background()) << "no label, row " << r;
    }
}

// A value of 0 sits at x0: the bar covers columns x0 .. x0 + 2, of which the
// frame's left edge takes x0.
TEST(Panel, ZeroValueSitsAtX0) {
    PanelScreen s(Model::Colour);
    const int32_t word = 0x1002; // colour: base, CPU and AHB 0 MHz
    s.markersAt(word);
    m = 0;
    dispcpuconfig(s.buffer.data(), word);
    const uint32_t bars[3] = {0x00FF, 0x1FE0, 0xF800};
    for (int r = 0; r < 3; r++) {
        const int32_t y = ROW_Y0[r] + 20;
        EXPECT_EQ(s.at(X0, y), BLACK) << "row " << r;
        EXPECT_EQ(s.at(X0 + 1, y), bars[r]) << "row " << r;
        EXPECT_EQ(s.at(X0 + 2, y), bars[r]) << "row " << r;
        EXPECT_EQ(s.at(X0 + 3, y), s.background()) << "row " << r;
    }
}

// Start and last markers apart from the value: the start marker is the longer
// one, the last marker sits inside the bar, and a negative start value is at
// the frame's right end.
TEST(Panel, StartAndLastMarkersKeepTheirOwnColumns) {
    PanelScreen s(Model::Colour);
    m = 0;
    base_orig = 240; // x 202
    base_last = 132; // x 112
    cpu_orig = -1;   // the frame's right end, x 159 (row maximum 189)
    cpu_last = 50;   // x 43
    ahb_orig = ahb_last = 49;
    dispcpuconfig(s.buffer.data(), 0x109002);
    const uint32_t bg = s.background();
    const int32_t base0 = ROW_Y0[0], base1 = base0 + ROW_HEIGHT;
    for (int y = base0 + 10; y <= base1 - 10; y++) {
        EXPECT_EQ(s.at(202, y), BLACK) << "start marker, y " << y;
    }
    EXPECT_EQ(s.at(202, base0 + 9), bg);
    EXPECT_EQ(s.at(201, base0 + 10), bg);
    for (int y = base0 + 14; y <= base1 - 14; y++) {
        EXPECT_EQ(s.at(112, y), BLACK) << "last marker, y " << y;
    }
    EXPECT_EQ(s.at(112, base0 + 13), bg);
    EXPECT_EQ(s.at(112, base1 - 13), bg);
    // The bar now shows its own end column xV = 167.
    EXPECT_EQ(s.at(167, base0 + 20), 0x00FFu);
    EXPECT_EQ(s.at(168, base0 + 20), bg);

    const int32_t cpu0 = ROW_Y0[1], cpu1 = cpu0 + ROW_HEIGHT;
    EXPECT_EQ(s.at(159, cpu0 + 10), BLACK);
    EXPECT_EQ(s.at(159, cpu1 - 10), BLACK);
    EXPECT_EQ(s.at(160, cpu1 - 10), bg);
    EXPECT_EQ(s.at(X1, cpu0 + 10), bg);
    EXPECT_EQ(s.at(X1, cpu1 - 10), bg);
    EXPECT_EQ(s.at(43, cpu0 + 14), BLACK);
    EXPECT_EQ(s.at(43, cpu1 - 14), BLACK);
    EXPECT_EQ(s.at(43, cpu0 + 13), bg);
}

// Values whose position product W x v no longer fits 32 bits are still placed
// right of the screen: bar and frame run to the right edge, the row maximum's
// label and tick fall outside it.
class PanelHugeValue : public ::testing::TestWithParam<int32_t> {};

TEST_P(PanelHugeValue, RunsPastTheRightEdge) {
    const int32_t value = GetParam();
    PanelScreen s(Model::Colour);
    const int32_t y0 = ROW_Y0[0], y1 = y0 + ROW_HEIGHT;
    drawBar(s.buffer.data(), X0, y0, X1, y1, "Base", 0, 378, value, value, 0, 0, 0, 0, 0, 255, 378,
            1);
    for (int x = X0; x < SCREEN_WIDTH; x++) {
        ASSERT_EQ(s.at(x, y0 + 12), BLACK) << "frame top at x " << x;
        ASSERT_EQ(s.at(x, y1 - 12), BLACK) << "frame bottom at x " << x;
    }
    EXPECT_EQ(s.at(SCREEN_WIDTH - 1, y0 + 20), 0x00FFu);
    EXPECT_EQ(s.at(SCREEN_WIDTH - 1, y0 + 5), s.background());
    std::string line = "Base frequency :   " + std::to_string(value) + " MHz - Dangerous!";
    auto text = s.textsAlone({{X0, y1 - 11, line, 255, 0, 0}});
    EXPECT_EQ(s.differences(text, y1 - 9, y1), "");
}

INSTANTIATE_TEST_SUITE_P(Values, PanelHugeValue, ::testing::Values(10000000, INT32_MAX),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Base" + std::to_string(info.param);
                         });

// A CPU divisor of 254 makes the CPU row's maximum 1, placed at x0: its label
// is drawn over the scale minimum's, both starting at x 4.
TEST(Panel, SmallRowMaximumLabelOverlapsTheMinimum) {
    PanelScreen s(Model::Colour);
    const int32_t word = 0x1090FE;
    s.markersAt(word);
    dispcpuconfig(s.buffer.data(), word);
    const int32_t y0 = ROW_Y0[1];
    auto labels = s.textsAlone({{4, y0, "0", 0, 0, 0}, {4, y0, "1", 0, 0, 0}});
    EXPECT_EQ(s.differences(labels, y0, y0 + 9, {X0}), "");
    for (int y = y0; y <= y0 + ROW_HEIGHT - 12; y++) {
        EXPECT_EQ(s.at(X0, y), BLACK) << "y " << y;
    }
}

// The diagnostic prints its five lines through the platform's print service.
TEST(Panel, PrintcpuPrintsFieldsAndFrequencies) {
    PanelScreen s(Model::Colour);
    printcpu(0, 33, 0, 1, 1);
    std::vector<std::string> printed;
    for (const sim::Event& e : s.hh.dev.events()) {
        if (e.kind == sim::Event::Kind::Print) {
            printed.push_back(e.text);
        }
    }
    EXPECT_EQ(printed, (std::vector<std::string>{"base: 198MHz (0 33)\n", "div1: 2 (1 0)\n",
                                                 "div2: 2 (1)\n", "cpu: 99\n", "ahb: 49\n"}));
}

// ---- Marks of words whose frequencies the panel's ranges do not reach ----

// The word on the panel, and the words whose frequencies the start and last
// markers show: each of those has a CPU or AHB frequency above the range the
// panel's word gives that row (a larger divisor), or an infinite one.
struct OutOfRange {
    Model model;
    int32_t word, startWord, lastWord;
};

const OutOfRange OUT_OF_RANGE[] = {
    // CPU 198 and AHB 99 against ranges of 189 and 94.
    {Model::Colour, 0x109002, 0x309002, 0x309002},
    // CPU 132 and AHB 66 against 94 and 47; the last word is the panel's own.
    {Model::Colour, 0x109004, 0x2B1002, 0x109004},
    // A zero CPU divisor: infinite CPU and AHB at start, CPU 198 last.
    {Model::Colour, 0x109002, 0x109000, 0x309002},
    // CPU 90 and AHB 45 against 75 and 37.
    {Model::Grey, 0x142004, 0x142002, 0x142002},
    // AHB divisor 0: an infinite AHB against a range of 75.
    {Model::Grey, 0x142002, 0x140002, 0x140002},
};

void PrintTo(const OutOfRange& c, std::ostream* out) {
    *out << modelText(c.model) << " word 0x" << std::hex << c.word << " start 0x" << c.startWord
         << " last 0x" << c.lastWord << std::dec;
}

class PanelMarksOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

// Each gauge's box is its own rows y0..y1 up to the frame's right edge xM. A
// marker for a frequency above the row's range, or an infinite one, stays in
// that box: nothing outside any box differs from the panel drawn with markers
// on the word's own values, and the marker reads as one at the range's top.
TEST_P(PanelMarksOutOfRange, KeepsMarksInsideTheBoxes) {
    const OutOfRange& c = GetParam();
    PanelScreen s(c.model);
    const int32_t scaleMax = s.colour() ? 378 : 300;
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(c.word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    const int32_t cpuMax = scaleMax / getDivisor1(cpuDiv, cpuDivMode);
    const int32_t rowMax[3] = {scaleMax, cpuMax, cpuMax / getDivisor2(ahbDiv)};
    int32_t xM[3];
    for (int r = 0; r < 3; r++) {
        xM[r] = X0 + (X1 - X0) * rowMax[r] / scaleMax;
    }

    s.markersAt(c.word);
    dispcpuconfig(s.buffer.data(), c.word);
    const std::vector<uint8_t> own = s.buffer;

    // Markers past the range, drawn at the range's top instead.
    const int32_t start[3] = {getBaseconfig(c.startWord), getCPUconfig(c.startWord),
                              getAHBconfig(c.startWord)};
    const int32_t last[3] = {getBaseconfig(c.lastWord), getCPUconfig(c.lastWord),
                             getAHBconfig(c.lastWord)};
    int32_t startTop[3], lastTop[3];
    for (int r = 0; r < 3; r++) {
        startTop[r] = start[r] < 0 || start[r] > rowMax[r] ? rowMax[r] : start[r];
        lastTop[r] = last[r] < 0 || last[r] > rowMax[r] ? rowMax[r] : last[r];
    }
    s.buffer.assign(s.bytes(), BACKGROUND_BYTE);
    base_orig = startTop[0], cpu_orig = startTop[1], ahb_orig = startTop[2];
    base_last = lastTop[0], cpu_last = lastTop[1], ahb_last = lastTop[2];
    dispcpuconfig(s.buffer.data(), c.word);
    const std::vector<uint8_t> atTop = s.buffer;

    s.buffer.assign(s.bytes(), BACKGROUND_BYTE);
    base_orig = start[0], cpu_orig = start[1], ahb_orig = start[2];
    base_last = last[0], cpu_last = last[1], ahb_last = last[2];
    dispcpuconfig(s.buffer.data(), c.word);

    int outside = 0;
    std::ostringstream where;
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool inBox = false;
            for (int r = 0; r < 3; r++) {
                inBox = inBox ||
                        (y >= ROW_Y0[r] && y <= ROW_Y0[r] + ROW_HEIGHT && x >= X0 && x <= xM[r]);
            }
            if (!inBox && s.at(x, y) != s.pixelOf(own, x, y)) {
                if (outside < 5) {
                    where << " (" << x << "," << y << ")";
                }
                outside++;
            }
        }
    }
    EXPECT_EQ(outside, 0) << "pixels outside the boxes changed by the marks:" << where.str();
    EXPECT_TRUE(s.buffer == atTop) << "marks past the range are not at its top";
}

INSTANTIATE_TEST_SUITE_P(BothModels, PanelMarksOutOfRange, ::testing::ValuesIn(OUT_OF_RANGE),
                         [](const ::testing::TestParamInfo<OutOfRange>& info) {
                             const OutOfRange& c = info.param;
                             return modelText(c.model) + "_" + hexName(c.word) + "_start_" +
                                    hexName(c.startWord) + "_last_" + hexName(c.lastWord);
                         });

} // namespace
