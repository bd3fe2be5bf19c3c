// The frequency panel's test screen: a handheld of one model with the
// graphics library set up for it, a background-filled off-screen buffer,
// and the panel's columns and rows as the tests read them.
#ifndef ZORPA_TESTS_PANEL_FIXTURE_H
#define ZORPA_TESTS_PANEL_FIXTURE_H

#include "clock/clock.h"
#include "display/panel.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace panelTests {

using sim::Model;

inline const int32_t X0 = 2;
inline const int32_t X1 = 317;
inline const int32_t ROW_Y0[3] = {121, 162, 203};
inline const int32_t ROW_HEIGHT = 36;

// Every test buffer starts with this byte everywhere, a value that none of
// the panel's colours produces: pixel 0xAAAA on the colour model, grey 10 on
// the grey-scale model.
inline const uint8_t BACKGROUND_BYTE = 0xAA;
inline const uint32_t BLACK = 0;

// A handheld of one model with the graphics library set up for it and a
// background-filled off-screen buffer.
struct PanelScreen {
    explicit PanelScreen(Model model) : hh(model) {
        mode_bits = 4; // a previous test's colour handheld leaves 16 behind
        initScr();
        buffer.assign(bytes(), BACKGROUND_BYTE);
        m = 1;
    }

    bool colour() const { return hh.dev.model() == Model::Colour; }
    size_t bytes() const { return colour() ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY; }
    uint32_t background() const { return colour() ? 0xAAAAu : 0xAu; }

    // The pixel value at (x, y): the 16-bit word (low byte first) or the nibble.
    uint32_t at(int x, int y) const { return pixelOf(buffer, x, y); }
    uint32_t pixelOf(const std::vector<uint8_t>& b, int x, int y) const {
        size_t i = static_cast<size_t>(SCREEN_WIDTH) * y + x;
        if (colour()) {
            return b[2 * i] | (b[2 * i + 1] << 8);
        }
        return x % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0x0F;
    }

    // A background buffer with only the given texts drawn on it, in order.
    struct Text {
        int32_t x, y;
        std::string text;
        int32_t red, green, blue;
    };
    std::vector<uint8_t> textsAlone(const std::vector<Text>& texts) const {
        std::vector<uint8_t> b(bytes(), BACKGROUND_BYTE);
        for (const Text& t : texts) {
            drwBufStrRGB(b.data(), t.x, t.y, t.text.c_str(), 0, t.red, t.green, t.blue);
        }
        return b;
    }

    // Pixels of rows yFrom..yTo (all columns but `skip`) that differ from
    // `expected`, described for a failure message; empty when none does.
    std::string differences(const std::vector<uint8_t>& expected, int yFrom, int yTo,
                            std::vector<int> skip = {}) const {
        std::ostringstream out;
        int count = 0;
        for (int y = yFrom; y <= yTo; y++) {
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                bool skipped = false;
                for (int s : skip) {
                    skipped = skipped || s == x;
                }
                if (!skipped && at(x, y) != pixelOf(expected, x, y)) {
                    if (count < 5) {
                        out << " (" << x << "," << y << ") is 0x" << std::hex << at(x, y)
                            << " not 0x" << pixelOf(expected, x, y) << std::dec;
                    }
                    count++;
                }
            }
        }
        if (count > 0) {
            out << " [" << count << " pixels]";
        }
        return out.str();
    }

    // The start and last values of every row set to those of `word`.
    void markersAt(int32_t word) {
        base_orig = base_last = getBaseconfig(word);
        cpu_orig = cpu_last = getCPUconfig(word);
        ahb_orig = ahb_last = getAHBconfig(word);
    }

    zt::Handheld hh;
    std::vector<uint8_t> buffer;
};

inline std::string modelText(Model model) {
    return model == Model::Colour ? "colour" : "grey";
}

// A word as a part of a test's name: "x109002" for 0x109002.
inline std::string hexName(int32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "x%X", static_cast<unsigned>(word));
    return text;
}

} // namespace panelTests

#endif
