#include "sim/window/window_picture.h"
#include "sim/device/handheld_map.h"
#include "sim/window/canvas.h"
#include "sim/window/window_panel.h"
#include "sim/window/window_strip.h"

#include "graphics/font.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// In units: the left column holds the LCD over the keypad picture (the
// touchpad drawn in its place there); the right column the strip (the
// state, the store, the models, the clock, the news, the buttons), then the
// handheld's files and the log. The right column is SIDE_W wide when the
// window has room, and no narrower than SIDE_MIN_W.
const int MARGIN = 6;
const int LINE = 13; // line pitch: a 12-row cell and one row apart
const int STRIP_LINES = 15;
const int SIDE_W = 400;     // 48 characters across
const int SIDE_MIN_W = 320; // 38 characters across
const int BUTTON_W = 96, BUTTON_H = 20, BUTTON_GAP = 6;
const int BUTTONS_ACROSS = 3, BUTTON_ROWS = 4;
const int STRIP_HEIGHT =
    2 * MARGIN + STRIP_LINES * LINE + BUTTON_ROWS * (BUTTON_H + BUTTON_GAP) + MARGIN;
const int FILES_LINES_MIN = 4, FILES_LINES_MAX = 16, LOG_LINES_MIN = 4;
// The side's parts under the strip but the rows of files and log: the files'
// heading, the Fresh and Delete row with the drop zone, the log's heading.
const int SIDE_FIXED = LINE + MARGIN + 2 * LINE + MARGIN + LINE + MARGIN;
const int SIDE_MIN_H = STRIP_HEIGHT + SIDE_FIXED + (FILES_LINES_MIN + LOG_LINES_MIN) * LINE;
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
    const bool roomy = r.w / 3 >= 5 * FONT_COLUMNS * u;
    for (const auto& lb : labels) {
        if (!roomy) {
            break; // the zones alone, on a pad too small for the words
        }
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

// The width of the left column at `scale`: the LCD, or the keypad picture
// when that is wider.
int leftWidth(int scale) {
    return std::max(FRAME_WIDTH * scale, keypadWidth() * unitFor(scale));
}

std::pair<int, int> windowSizeFor(int scale) {
    int u = unitFor(scale);
    return {leftWidth(scale) + SIDE_W * u,
            std::max(FRAME_HEIGHT * scale + keypadHeight() * u, SIDE_MIN_H * u)};
}

std::pair<int, int> minimumWindowSize() {
    int u = unitFor(1);
    return {leftWidth(1) + SIDE_MIN_W * u,
            std::max(FRAME_HEIGHT + keypadHeight() * u, SIDE_MIN_H * u)};
}

std::pair<int, int> largestWindowSize() {
    return windowSizeFor(MAX_SCALE);
}

std::pair<int, int> drawnWindowSize(int width, int height) {
    auto largest = largestWindowSize();
    return {std::clamp(width, 1, largest.first), std::clamp(height, 1, largest.second)};
}

namespace {

// The strip at the top of the right column: its rows of text, the state's
// band over its first two, and the buttons under the text.
void layoutStrip(WindowLayout& l) {
    const int u = l.unit;
    const Rect& side = l.side;
    l.strip = {side.x, 0, side.w, STRIP_HEIGHT * u};
    const int x = side.x + MARGIN * u, w = std::max(side.w - 2 * MARGIN * u, 0);
    const int top = MARGIN * u;
    l.text = {x, top, w, STRIP_LINES * LINE * u};
    l.stateLine = {side.x, top - u, side.w, 2 * LINE * u + u};
    Rect* buttons[BUTTON_ROWS][BUTTONS_ACROSS] = {
        {&l.launchButton, &l.installButton, &l.resetButton},
        {&l.escResetButton, &l.pauseButton, &l.stepButton},
        {&l.slowerButton, &l.fasterButton, &l.shotButton},
        {&l.lcdShotButton, &l.saveStateButton, &l.loadStateButton}};
    // As wide as they may be, up to their own width, so that all three fit.
    const int bw = std::min(BUTTON_W * u, (w - (BUTTONS_ACROSS - 1) * BUTTON_GAP * u) / 3);
    for (int row = 0; row < BUTTON_ROWS; ++row) {
        for (int i = 0; i < BUTTONS_ACROSS && buttons[row][i] != nullptr; ++i) {
            *buttons[row][i] = {x + i * (bw + BUTTON_GAP * u),
                                top + STRIP_LINES * LINE * u + MARGIN * u +
                                    row * (BUTTON_H + BUTTON_GAP) * u,
                                bw, BUTTON_H * u};
        }
    }
}

// Under the strip: the files with their buttons and the drop zone for the
// startup folder, then the log down to the bottom; the files get half of
// the rows there are (within their bounds), the log the rest.
void layoutSide(WindowLayout& l) {
    const int u = l.unit;
    const Rect& side = l.side;
    const int x = side.x + MARGIN * u, w = std::max(side.w - 2 * MARGIN * u, 0);
    int y = l.strip.y + l.strip.h + LINE * u; // under the heading
    const int rows = std::max((side.h - l.strip.h - SIDE_FIXED * u) / (LINE * u), 0);
    const int fileRows = std::clamp(rows / 2, FILES_LINES_MIN, FILES_LINES_MAX);
    l.files = {x, y, w, fileRows * LINE * u};
    y += l.files.h + MARGIN * u;
    const int bw = std::min(BUTTON_W * u, w / 4);
    l.freshButton = {x, y, bw, BUTTON_H * u};
    l.deleteButton = {x + bw + BUTTON_GAP * u, y, bw, BUTTON_H * u};
    l.startupDrop = {x + 2 * (bw + BUTTON_GAP * u), y, std::max(w - 2 * (bw + BUTTON_GAP * u), 0),
                     2 * LINE * u};
    y += 2 * LINE * u + MARGIN * u + LINE * u; // the drop zone, then the log's heading
    l.log = {x, y, w, std::max(side.h - y - MARGIN * u, LINE * u)};
}

// The touchpad in its place on the keypad picture, at the pad's own shape
// (hw::PAD_WIDTH by hw::PAD_HEIGHT), centred there.
Rect padIn(const Rect& place) {
    int w = place.w, h = place.w * hw::PAD_HEIGHT / hw::PAD_WIDTH;
    if (h > place.h) {
        h = place.h;
        w = place.h * hw::PAD_WIDTH / hw::PAD_HEIGHT;
    }
    return {place.x + (place.w - w) / 2, place.y + (place.h - h) / 2, w, h};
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
    l.unit = unitFor(s);
    const int left = std::min(leftWidth(s), std::max(width - SIDE_MIN_W * l.unit, 0));
    l.side = {left, 0, std::max(width - left, 0), height};
    l.lcd = {std::max((left - FRAME_WIDTH * s) / 2, 0), 0, FRAME_WIDTH * s, FRAME_HEIGHT * s};
    layoutKeypad(l, {0, l.lcd.h, left, std::max(height - l.lcd.h, 0)}, touchpad);
    l.hasPad = touchpad;
    l.pad = touchpad ? padIn(l.padPlace) : Rect{};
    layoutStrip(l);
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
    const size_t columns = static_cast<size_t>(std::max(l.text.w / (FONT_COLUMNS * u), 1));
    std::vector<StripRow> rows = stateRows(view, e.working, columns);
    rows.resize(2, StripRow{"", TEXT}); // the band's two rows
    for (auto& r : stripRows(view, e.keyMap, columns, STRIP_LINES - 2)) {
        rows.push_back(r);
    }
    // Whole rows only: what does not fit is the key map's end.
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < STRIP_LINES; ++i) {
        c.text(l.text.x, l.text.y + static_cast<int>(i) * LINE * u, rows[i].text, rows[i].colour, u,
               l.text);
    }

    drawButton(c, l.launchButton, "Launch F2", u);
    drawButton(c, l.installButton, "Install F3", u);
    drawButton(c, l.resetButton, "Reset F5", u);
    drawButton(c, l.escResetButton, "Esc+Rst F4", u);
    drawButton(c, l.shotButton, "Shot F12", u);
    drawButton(c, l.lcdShotButton, "LCD F11", u);
    drawButton(c, l.saveStateButton, "Save F10", u);
    drawButton(c, l.loadStateButton, "Load S-F10", u);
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
