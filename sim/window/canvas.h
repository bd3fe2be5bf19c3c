// Plain drawing into the window's pixels: filled and outlined rectangles
// and text in the program's own 8x12 font, each clipped to the picture.
#ifndef ZORPA_SIM_WINDOW_CANVAS_H
#define ZORPA_SIM_WINDOW_CANVAS_H

#include "sim/window/window_picture.h"

#include "graphics/font.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The window's colours, 0xRRGGBB.
const uint32_t BACKGROUND = 0x101010;
const uint32_t STRIP = 0x22262a;
const uint32_t TEXT = 0xe0e0e0;
const uint32_t HEADLINE = 0xffd866; // announcements and the paused state
const uint32_t DIM = 0x98a0a8;
const uint32_t BUTTON = 0x3a4048;
const uint32_t BORDER = 0x8a929a;
const uint32_t SELECTED = 0x3f6a9a; // the file Delete removes

// A picture being drawn: width x height pixels, 0x00RRGGBB, rows from the top.
class Canvas {
  public:
    Canvas(std::vector<uint32_t>& pixels, int width, int height)
        : p_(pixels), w_(width), h_(height) {}

    void fill(const Rect& r, uint32_t colour) {
        int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        int x1 = std::min(r.x + r.w, w_), y1 = std::min(r.y + r.h, h_);
        if (x0 >= x1 || y0 >= y1) {
            return; // nothing of it lies in the picture
        }
        for (int y = y0; y < y1; ++y) {
            std::fill(p_.begin() + static_cast<size_t>(y) * w_ + x0,
                      p_.begin() + static_cast<size_t>(y) * w_ + x1, colour);
        }
    }
    void outline(const Rect& r, int thickness, uint32_t colour) {
        fill({r.x, r.y, r.w, thickness}, colour);
        fill({r.x, r.y + r.h - thickness, r.w, thickness}, colour);
        fill({r.x, r.y, thickness, r.h}, colour);
        fill({r.x + r.w - thickness, r.y, thickness, r.h}, colour);
    }
    // Text in the program's own font, each font pixel `unit` pixels square;
    // clipped to `clip`. Returns the x after the text.
    int text(int x, int y, const std::string& s, uint32_t colour, int unit, const Rect& clip) {
        for (unsigned char c : s) {
            const uint8_t* glyph = &charMap_ascii[c * FONT_ROWS];
            for (int row = 0; row < FONT_ROWS; ++row) {
                for (int col = 0; col < FONT_COLUMNS; ++col) {
                    if (glyph[row] & (0x80 >> col)) {
                        Rect dot{x + col * unit, y + row * unit, unit, unit};
                        if (clip.contains(dot.x, dot.y)) {
                            fill(dot, colour);
                        }
                    }
                }
            }
            x += FONT_COLUMNS * unit;
        }
        return x;
    }

  private:
    std::vector<uint32_t>& p_;
    int w_, h_;
};

// `text` cut into rows of at most `width` characters, at spaces where it can.
inline std::vector<std::string> wrapText(const std::string& text, size_t width) {
    std::vector<std::string> rows;
    size_t at = 0;
    width = std::max<size_t>(width, 8);
    while (at < text.size()) {
        size_t end = std::min(text.size(), at + width);
        if (end < text.size()) {
            size_t space = text.rfind(' ', end);
            if (space != std::string::npos && space > at) {
                end = space;
            }
        }
        rows.push_back(text.substr(at, end - at));
        at = end;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
    }
    if (rows.empty()) {
        rows.push_back("");
    }
    return rows;
}

// A button: its label centred in the font, in a bordered box.
inline void drawButton(Canvas& c, const Rect& r, const std::string& label, int unit) {
    c.fill(r, BUTTON);
    c.outline(r, unit, BORDER);
    int tw = static_cast<int>(label.size()) * FONT_COLUMNS * unit;
    c.text(r.x + (r.w - tw) / 2, r.y + (r.h - FONT_ROWS * unit) / 2, label, TEXT, unit, r);
}

} // namespace sim

#endif
