// The frequency panel on both hardware models, checked on the bytes of the
// off-screen buffer: bar ends, marker columns, frames, the selection and
// text lines of the worked example, and a golden picture of the whole frame
// over the background (values at and past the limits: panel_values_test).
#include "tests/panel_fixture.h"

#include "display/panel.h"

#include "clock/clock.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "common/png.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace panelTests;

// ---- The worked example on both models ----

struct RowExpect {
    int32_t xM, xV;
    const char* maxLabel;
    int32_t maxLabelX;
    const char* text;
    uint32_t barEven, barOdd; // bar pixel at an even and an odd column inside the bar
};

struct Example {
    Model model;
    int32_t word;
    RowExpect rows[3];
};

// Bars: colour (0,0,255), (0,255,0), (255,0,0) unmasked give 0x00FF, 0x1FE0 and
// 0xF800; grey-scale halves them to (0,0,127), (0,127,0), (127,0,0), luminance
// 6, 18 and 18. A luminance above 15 at an odd column also sets bit 0 of the
// left neighbour's nibble: 18 shows as 3 at even and 2 at odd columns.
const Example EXAMPLES[] = {
    {Model::Colour,
     0x109002,
     {{317, 167, "378", 293, "Base frequency :   198 MHz ", 0x00FF, 0x00FF},
      {159, 84, "189", 161, "CPU  frequency :   099 MHz ", 0x1FE0, 0x1FE0},
      {80, 42, "94", 82, "AHB  frequency :   049 MHz ", 0xF800, 0xF800}}},
    {Model::Grey,
     0x142002,
     {{317, 191, "300", 293, "Base frequency :   180 MHz ", 6, 6},
      {159, 96, "150", 161, "CPU  frequency :   090 MHz ", 3, 2},
      {80, 49, "75", 82, "AHB  frequency :   045 MHz ", 3, 2}}},
};

void PrintTo(const Example& ex, std::ostream* out) {
    *out << modelText(ex.model) << " word 0x" << std::hex << ex.word << std::dec;
}

class PanelExample : public ::testing::TestWithParam<Example> {};

TEST_P(PanelExample, DrawsTheThreeGaugesWithBaseSelected) {
    const Example& ex = GetParam();
    PanelScreen s(ex.model);
    s.markersAt(ex.word);
    dispcpuconfig(s.buffer.data(), ex.word);
    const uint32_t bg = s.background();

    // Nothing above the panel.
    std::vector<uint8_t> blank(s.bytes(), BACKGROUND_BYTE);
    EXPECT_EQ(s.differences(blank, 0, ROW_Y0[0] - 1), "");

    for (int r = 0; r < 3; r++) {
        SCOPED_TRACE("row " + std::to_string(r));
        const RowExpect& row = ex.rows[r];
        const int32_t y0 = ROW_Y0[r], y1 = y0 + ROW_HEIGHT;
        const bool selected = r == 0;

        // Labels: scale minimum at x0 + 2, row maximum at its place; the
        // ticks at x0 and xM run from y0 to the frame's bottom edge.
        auto labels =
            s.textsAlone({{X0 + 2, y0, "0", 0, 0, 0}, {row.maxLabelX, y0, row.maxLabel, 0, 0, 0}});
        EXPECT_EQ(s.differences(labels, y0, y0 + 9, {X0, row.xM}), "");
        for (int y = y0; y <= y1 - 12; y++) {
            EXPECT_EQ(s.at(X0, y), BLACK) << "x0 tick or frame, y " << y;
            EXPECT_EQ(s.at(row.xM, y), BLACK) << "xM tick or frame, y " << y;
        }

        // Text line, black, from x0 at y1 - 11; its rows y1 - 9 .. y1 hold nothing else.
        auto text = s.textsAlone({{X0, y1 - 11, row.text, 0, 0, 0}});
        EXPECT_EQ(s.differences(text, y1 - 9, y1), "");

        // Bar from x0 + 2 to xV in rows y0 + 14 .. y1 - 14.
        EXPECT_EQ(s.at(X0 + 4, y0 + 14), row.barEven);
        EXPECT_EQ(s.at(X0 + 5, y1 - 14), row.barOdd);
        EXPECT_NE(s.at(row.xV - 1, y0 + 18), bg);
        EXPECT_NE(s.at(row.xV - 1, y0 + 18), BLACK);
        EXPECT_EQ(s.at(row.xV + 1, y0 + 18), bg);

        // Start and last markers both at xV (xS = xL = xV): one black column
        // from y0 + 10 to y1 - 10.
        for (int y = y0 + 10; y <= y1 - 10; y++) {
            EXPECT_EQ(s.at(row.xV, y), BLACK) << "marker, y " << y;
        }
        EXPECT_EQ(s.at(row.xV, y0 + 9), bg);
        EXPECT_EQ(s.at(row.xV - 1, y0 + 10), bg);
        EXPECT_EQ(s.at(row.xV + 1, y0 + 10), bg);

        // Frame from (x0, y0 + 12) to (xM, y1 - 12).
        EXPECT_EQ(s.at(X0 + 10, y0 + 12), BLACK);
        EXPECT_EQ(s.at(X0 + 10, y1 - 12), BLACK);
        EXPECT_EQ(s.at(row.xM + 1, y0 + 12), bg);
        EXPECT_EQ(s.at(row.xM + 1, y0 + 20), bg);

        // Selection: outlines (x0 + 1, y0 + 13)-(xM - 1, y1 - 13) and
        // (x0, y0 + 11)-(xM, y1 - 11), on the Base row only.
        const uint32_t frame = selected ? BLACK : bg;
        EXPECT_EQ(s.at(X0 + 1, y0 + 20), frame);
        EXPECT_EQ(s.at(row.xM - 1, y0 + 20), frame);
        EXPECT_EQ(s.at(20, y0 + 11), frame);
        EXPECT_EQ(s.at(20, y0 + 13), frame);
        EXPECT_EQ(s.at(20, y1 - 13), frame);
        if (selected) {
            EXPECT_EQ(s.at(row.xM, y1 - 11), BLACK); // right of the text line
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, PanelExample, ::testing::ValuesIn(EXAMPLES),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             return modelText(info.param.model);
                         });

// ---- Selection ----

struct Selection {
    int32_t m;
    bool rows[3];
};

void PrintTo(const Selection& sel, std::ostream* out) {
    *out << "m = " << sel.m;
}

class PanelSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(PanelSelection, FramesOnlyTheRowOfM) {
    const Selection& sel = GetParam();
    PanelScreen s(Model::Colour);
    s.markersAt(0x109002);
    m = sel.m;
    dispcpuconfig(s.buffer.data(), 0x109002);
    const int32_t xM[3] = {317, 159, 80};
    for (int r = 0; r < 3; r++) {
        const int32_t y0 = ROW_Y0[r], y1 = y0 + ROW_HEIGHT;
        const uint32_t frame = sel.rows[r] ? BLACK : s.background();
        EXPECT_EQ(s.at(X0 + 1, y0 + 20), frame) << "m " << sel.m << ", row " << r;
        EXPECT_EQ(s.at(xM[r] - 1, y0 + 20), frame) << "m " << sel.m << ", row " << r;
        EXPECT_EQ(s.at(20, y0 + 11), frame) << "m " << sel.m << ", row " << r;
        EXPECT_EQ(s.at(20, y1 - 13), frame) << "m " << sel.m << ", row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PanelSelection,
    ::testing::Values(Selection{1, {true, false, false}}, Selection{2, {false, true, false}},
                      Selection{3, {false, false, true}}, Selection{0, {false, false, false}},
                      Selection{4, {false, false, false}}, Selection{-1, {false, false, false}}),
    [](const ::testing::TestParamInfo<Selection>& info) {
        return info.param.m < 0 ? "m_minus" + std::to_string(-info.param.m)
                                : "m_" + std::to_string(info.param.m);
    });

// ---- Golden pictures ----

// The worked example's panel over the background picture, as the main
// program builds its frame, against tests/golden/. ZORPA_REBASELINE=1
// rewrites the golden file instead.
class PanelGolden : public ::testing::TestWithParam<Example> {};

TEST_P(PanelGolden, MatchesTheGoldenPicture) {
    const Example& ex = GetParam();
    PanelScreen s(ex.model);
    dispBufImgRGB(s.buffer.data(), 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    s.markersAt(ex.word);
    dispcpuconfig(s.buffer.data(), ex.word);

    auto image = sim::frameToImage(s.buffer.data(), s.buffer.size());
    ASSERT_TRUE(image.has_value());
    const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "golden";
    const std::filesystem::path golden = dir / ("panel_" + modelText(ex.model) + ".png");
    const char* rebaseline = std::getenv("ZORPA_REBASELINE");
    if (rebaseline != nullptr && std::string(rebaseline) == "1") {
        std::filesystem::create_directories(dir);
        std::string error;
        ASSERT_TRUE(sim::writePng(golden.string(), *image, &error)) << error;
        GTEST_SKIP() << "rewrote " << golden;
    }

    std::string error;
    auto expected = sim::readPng(golden.string(), &error);
    ASSERT_TRUE(expected.has_value())
        << error << " (run with ZORPA_REBASELINE=1 to create " << golden << ")";
    ASSERT_EQ(expected->width, image->width);
    ASSERT_EQ(expected->height, image->height);
    int differing = 0;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            const uint8_t* a = image->at(x, y);
            const uint8_t* b = expected->at(x, y);
            differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    }
    if (differing > 0) {
        const std::filesystem::path actual = std::filesystem::temp_directory_path() /
                                             ("panel_" + modelText(ex.model) + "_actual.png");
        sim::writePng(actual.string(), *image);
        ADD_FAILURE() << differing << " pixels differ from " << golden << "; this run's picture is "
                      << actual << " (ZORPA_REBASELINE=1 rewrites the golden file)";
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, PanelGolden, ::testing::ValuesIn(EXAMPLES),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             return modelText(info.param.model);
                         });

} // namespace
