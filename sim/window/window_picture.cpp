#include "sim/window/window_picture.h"
#include "sim/device/handheld_map.h"
#include "sim/window/canvas.h"
#include "sim/window/window_panel.h"

#include "graphics/font.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// The strip, in units: a margin, eleven lines of the program's 8x12 font,
// and on the right the buttons and the touchpad.
const int MARGIN = 6;
const int LINE = 13; // line pitch: a 12-row cell and one row apart
const int STRIP_LINES = 14;
const int STRIP_HEIGHT = 2 * MARGIN + STRIP_LINES * LINE;
const int STRIP_MIN_WIDTH = 736;    // room for the text, two columns of buttons and the pad
const int SIDE_W = 400;             // the side panel: 48 characters across
const int FILES_LINES = 16;         // rows of the files list
const int PAD_W = 176, PAD_H = 128; // about the pad's own 2328:1691
const int BUTTON_W = 88, BUTTON_H = 20, BUTTON_GAP = 6;
const int MAX_SCALE = 8;

// Colours, 0xRRGGBB.
const uint32_t PAD = 0x2c3036;
const uint32_t GRID = 0x555c64;
const uint32_t ZONE_LIT = 0x3f6a9a;
const uint32_t TOUCH = 0xffffff;
const uint32_t STATE_OFF = 0x44484c;
const uint32_t STATE_RUNNING = 0x1e5a2c;
const uint32_t STATE_RETURNED = 0x6a5a12;
const uint32_t STATE_FROZEN = 0xb01818;
const uint32_t STATE_FAULT = 0x8a1a8a;

// The text size that goes with an LCD scale: twice the font's size from
// scale 4 on, where the window is wide enough for it.
int unitFor(int scale) {
    return scale >= 4 ? 2 : 1;
}

int stripHeight(int unit) {
    return STRIP_HEIGHT * unit;
}

// The arrow code's zone of a pad point, by the program's own lines: a point
// on a line belongs to the outer zone. Row 0 is the upper band, column 0
// the left column.
std::pair<int, int> zoneOf(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    int band = y >= (2 * height) / 3 ? 0 : (y > height / 3 ? 1 : 2);
    int column = x >= (2 * width) / 3 ? 2 : (x > width / 3 ? 1 : 0);
    return {band, column};
}

void drawPad(Canvas& c, const WindowView& view, const WindowLayout& l, const WindowExtras& e) {
    const Rect& r = l.pad;
    const int u = l.unit;
    uint16_t w = view.padWidth, h = view.padHeight;
    // Each pixel by the zone of its own pad point, so that the lines and the
    // lit zone are exactly where a click would land.
    std::optional<std::pair<int, int>> lit;
    if (e.touch) {
        lit = zoneOf(e.touch->first, e.touch->second, w, h);
    }
    std::vector<std::pair<int, int>> above(static_cast<size_t>(r.w));
    for (int py = r.y; py < r.y + r.h; ++py) {
        std::pair<int, int> left{-1, -1};
        for (int px = r.x; px < r.x + r.w; ++px) {
            auto units = padUnitsAt(r, w, h, px, py);
            auto zone = zoneOf(units.first, units.second, w, h);
            auto& up = above[static_cast<size_t>(px - r.x)];
            bool edge =
                (px > r.x && zone.second != left.second) || (py > r.y && zone.first != up.first);
            c.fill({px, py, 1, 1}, edge ? GRID : (lit && zone == *lit ? ZONE_LIT : PAD));
            left = zone;
            up = zone;
        }
    }
    // The zones the program reads.
    struct Label {
        int column, band;
        const char* text;
    };
    const Label labels[] = {
        {1, 0, "up"}, {2, 1, "right"}, {1, 2, "down"}, {0, 1, "left"}, {1, 1, "click"}};
    for (const auto& lb : labels) {
        int cx = r.x + (2 * lb.column + 1) * r.w / 6;
        int cy = r.y + (2 * lb.band + 1) * r.h / 6;
        int tw = static_cast<int>(std::string(lb.text).size()) * FONT_COLUMNS * u;
        c.text(cx - tw / 2, cy - FONT_ROWS * u / 2, lb.text, DIM, u, r);
    }
    if (e.touch) {
        auto p = padPixelOf(r, w, h, e.touch->first, e.touch->second);
        c.fill({p.first - 2 * u, p.second - 2 * u, 5 * u, 5 * u}, TOUCH);
    }
    c.outline(r, u, BORDER);
}

} // namespace

std::pair<int, int> windowSizeFor(int scale) {
    int u = unitFor(scale);
    return {std::max(FRAME_WIDTH * scale, STRIP_MIN_WIDTH * u) + SIDE_W * u,
            FRAME_HEIGHT * scale + stripHeight(u) + keypadHeight() * u};
}

std::pair<int, int> minimumWindowSize() {
    return windowSizeFor(1);
}

std::pair<int, int> largestWindowSize() {
    return windowSizeFor(MAX_SCALE);
}

std::pair<int, int> drawnWindowSize(int width, int height) {
    auto largest = largestWindowSize();
    return {std::clamp(width, 1, largest.first), std::clamp(height, 1, largest.second)};
}

namespace {

// The side panel: the files with their buttons and the drop zone for the
// startup folder, then the log down to the bottom.
void layoutSide(WindowLayout& l) {
    const int u = l.unit;
    const Rect& side = l.side;
    const int x = side.x + MARGIN * u, w = side.w - 2 * MARGIN * u;
    int y = MARGIN * u + LINE * u; // under the heading
    l.files = {x, y, w, FILES_LINES * LINE * u};
    y += l.files.h + MARGIN * u;
    l.freshButton = {x, y, BUTTON_W * u, BUTTON_H * u};
    l.deleteButton = {x + (BUTTON_W + BUTTON_GAP) * u, y, BUTTON_W * u, BUTTON_H * u};
    l.startupDrop = {x + 2 * (BUTTON_W + BUTTON_GAP) * u, y,
                     std::max(w - 2 * (BUTTON_W + BUTTON_GAP) * u, 0), 2 * LINE * u};
    y += 2 * LINE * u + MARGIN * u + LINE * u; // the drop zone, then the log's heading
    l.log = {x, y, w, std::max(side.h - y - MARGIN * u, LINE * u)};
}

} // namespace

WindowLayout layoutFor(int width, int height, bool touchpad) {
    WindowLayout l;
    l.width = width;
    l.height = height;
    l.scale = 1;
    for (int s = MAX_SCALE; s >= 1; --s) {
        auto need = windowSizeFor(s);
        if (need.first <= width && need.second <= height) {
            l.scale = s;
            break;
        }
    }
    const int s = l.scale;
    const int u = l.unit = unitFor(s);
    const int main = std::max(width - SIDE_W * u, 0); // the LCD and the strip
    l.side = {main, 0, width - main, height};
    l.lcd = {(main - FRAME_WIDTH * s) / 2, 0, FRAME_WIDTH * s, FRAME_HEIGHT * s};
    l.strip = {0, l.lcd.h, main, stripHeight(u)};
    layoutKeypad(l, {0, l.strip.y + l.strip.h, main, std::max(height - l.strip.y - l.strip.h, 0)},
                 touchpad);

    const int top = l.strip.y + MARGIN * u;
    int right = main - MARGIN * u; // the controls are laid out from the right edge
    l.hasPad = touchpad;
    if (touchpad) {
        l.pad = {right - PAD_W * u, top, PAD_W * u, PAD_H * u};
        right = l.pad.x - MARGIN * u;
    }
    Rect* columns[2][4] = {{&l.pauseButton, &l.stepButton, &l.slowerButton, &l.fasterButton},
                           {&l.launchButton, &l.installButton, &l.resetButton, &l.shotButton}};
    for (auto& column : columns) {
        for (int i = 0; i < 4; ++i) {
            *column[i] = {right - BUTTON_W * u, top + i * (BUTTON_H + BUTTON_GAP) * u, BUTTON_W * u,
                          BUTTON_H * u};
        }
        right -= (BUTTON_W + BUTTON_GAP) * u;
    }
    right = l.launchButton.x - MARGIN * u;
    l.text = {MARGIN * u, top, std::max(right - MARGIN * u, 0), STRIP_LINES * LINE * u};
    l.stateLine = {0, top + 3 * LINE * u - u, l.launchButton.x - MARGIN * u, LINE * u + u};
    layoutSide(l);
    return l;
}

std::pair<uint16_t, uint16_t> padUnitsAt(const Rect& pad, uint16_t padWidth, uint16_t padHeight,
                                         int px, int py) {
    int cx = std::clamp(px - pad.x, 0, pad.w - 1);
    int fromBottom = std::clamp(pad.y + pad.h - 1 - py, 0, pad.h - 1);
    // The centre of the pixel, in units.
    long x = (2L * cx + 1) * padWidth / (2L * pad.w);
    long y = (2L * fromBottom + 1) * padHeight / (2L * pad.h);
    return {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
}

std::pair<int, int> padPixelOf(const Rect& pad, uint16_t padWidth, uint16_t padHeight, uint16_t x,
                               uint16_t y) {
    int px = pad.x + static_cast<int>(static_cast<long>(x) * pad.w / padWidth);
    int py = pad.y + pad.h - 1 - static_cast<int>(static_cast<long>(y) * pad.h / padHeight);
    return {std::clamp(px, pad.x, pad.x + pad.w - 1), std::clamp(py, pad.y, pad.y + pad.h - 1)};
}

std::string rateText(const Rates& rates) {
    std::string out = std::to_string(static_cast<int>(rates.frames)) + " frames/s";
    if (rates.instructions) {
        char b[32];
        std::snprintf(b, sizeof b, "  %.1fM instr/s", *rates.instructions / 1e6);
        out += b;
    }
    return out;
}

std::string stateText(const WindowView& v) {
    switch (v.state) {
    case RunState::Off:
        return "off: F2 launches the program";
    case RunState::Running:
        return "running";
    case RunState::Returned:
        return "returned" + (v.exitCode ? " " + std::to_string(*v.exitCode) : std::string()) +
               ": F2 launches it again";
    case RunState::Frozen:
        return "FROZEN: press reset (F5 or Reset)";
    case RunState::Hung:
        return "HUNG: the program stopped answering; press reset (F5 or Reset)";
    case RunState::Fault:
        return "fault: " + v.faultReason;
    }
    return "";
}

uint32_t stateColour(RunState state) {
    switch (state) {
    case RunState::Off:
        return STATE_OFF;
    case RunState::Running:
        return STATE_RUNNING;
    case RunState::Returned:
        return STATE_RETURNED;
    case RunState::Frozen:
    case RunState::Hung:
        return STATE_FROZEN;
    case RunState::Fault:
        return STATE_FAULT;
    }
    return STATE_OFF;
}

namespace {

// The launcher's dialog over the middle of the LCD, as the handheld shows
// it: its text in a bordered box, with "Enter" or "Esc" to close it.
void drawDialog(Canvas& c, const WindowLayout& l, const std::string& text) {
    const std::string hint = "Enter or Esc closes it";
    const int s = l.scale;
    const int width = static_cast<int>(std::max(text.size(), hint.size()) + 2) * FONT_COLUMNS * s;
    const int height = 4 * FONT_ROWS * s;
    Rect box{l.lcd.x + (l.lcd.w - width) / 2, l.lcd.y + (l.lcd.h - height) / 2, width, height};
    c.fill(box, BUTTON);
    c.outline(box, s, BORDER);
    c.text(box.x + FONT_COLUMNS * s, box.y + FONT_ROWS * s, text, TEXT, s, box);
    c.text(box.x + FONT_COLUMNS * s, box.y + 2 * FONT_ROWS * s + FONT_ROWS * s / 2, hint, DIM, s,
           box);
}

} // namespace

void drawWindow(const WindowView& view, const WindowLayout& l, const WindowExtras& e,
                std::vector<uint32_t>& pixels) {
    pixels.assign(static_cast<size_t>(l.width) * l.height, BACKGROUND);
    Canvas c(pixels, l.width, l.height);

    // The LCD, each of its pixels a scale x scale square.
    if (auto lcd = frameToImage(view.frame.data(), view.frame.size())) {
        const int s = l.scale;
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                const uint8_t* p = lcd->at(x, y);
                uint32_t colour = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                c.fill({l.lcd.x + x * s, l.lcd.y + y * s, s, s}, colour);
            }
        }
    }

    if (!view.dialog.empty()) {
        drawDialog(c, l, view.dialog);
    }

    const int u = l.unit;
    c.fill(l.strip, STRIP);
    c.fill(l.stateLine, stateColour(view.state));

    std::vector<std::pair<std::string, uint32_t>> lines;
    lines.push_back({modelName(view.model) + " model, " +
                         (view.keypad == KeypadKind::Touchpad ? "touchpad" : "clickpad") +
                         " keypad",
                     TEXT});
    lines.push_back({"clock " + hw::hex(view.clock) + "   boots " + std::to_string(view.boots) +
                         "  freezes " + std::to_string(view.freezes),
                     TEXT});
    lines.push_back({"Base " + std::to_string(view.mhz.base) + " MHz  CPU " +
                         std::to_string(view.mhz.cpu) + " MHz  AHB " +
                         std::to_string(view.mhz.ahb) + " MHz",
                     TEXT});
    lines.push_back({stateText(view) + (e.working ? " (busy)" : ""), TEXT});
    std::string pace = "speed " + speedName(view.speed);
    if (view.paused) {
        pace = "PAUSED at " + speedName(view.speed) + ": F6 goes on, F7 steps one frame";
    } else {
        pace += "   " + rateText(view.rates);
    }
    lines.push_back({pace, view.paused ? HEADLINE : TEXT});
    // The announcement over two lines, so that it is read whole.
    auto headline = wrapText(view.announcement, static_cast<size_t>(l.text.w / (FONT_COLUMNS * u)));
    headline.resize(2);
    for (const auto& h : headline) {
        lines.push_back({h, HEADLINE});
    }
    lines.push_back({view.note, DIM});
    for (const auto& k : e.keyMap) {
        lines.push_back({k, DIM});
    }
    Rect clip = l.text;
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) < STRIP_LINES; ++i) {
        c.text(l.text.x, l.text.y + static_cast<int>(i) * LINE * u, lines[i].first, lines[i].second,
               u, clip);
    }

    drawButton(c, l.launchButton, "Launch F2", u);
    drawButton(c, l.installButton, "Install F3", u);
    drawButton(c, l.resetButton, "Reset F5", u);
    drawButton(c, l.shotButton, "Shot F12", u);
    drawButton(c, l.pauseButton, view.paused ? "Go on F6" : "Pause F6", u);
    drawButton(c, l.stepButton, "Step F7", u);
    drawButton(c, l.slowerButton, "Slower F8", u);
    drawButton(c, l.fasterButton, "Faster F9", u);
    drawSidePanel(c, view, l, e);
    drawKeypad(c, view, l, e);
    if (l.hasPad) {
        drawPad(c, view, l, e);
    }
}

RgbImage pictureOf(const std::vector<uint32_t>& pixels, int width, int height) {
    RgbImage image = makeImage(width, height);
    for (size_t i = 0; i < pixels.size() && i < static_cast<size_t>(width) * height; ++i) {
        image.pixels[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        image.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        image.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return image;
}

} // namespace sim
