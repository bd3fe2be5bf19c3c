// The window's picture: where the LCD, the status strip, the touchpad and
// the buttons lie for a window size, and the drawing of it all into plain
// pixels. Free of SDL, so that a screenshot can be drawn on any thread and
// the tests can find the LCD in a window's picture.
#ifndef ZORPA_SIM_WINDOW_PICTURE_H
#define ZORPA_SIM_WINDOW_PICTURE_H

#include "common/png.h"
#include "sim/window/window_driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct WindowLayout {
    int width = 0, height = 0; // the whole picture
    int scale = 1;             // window pixels per LCD pixel, across and down
    int unit = 1;              // size of the strip's text and controls
    Rect lcd;                  // the LCD, scale x 320 by scale x 240
    Rect strip;                // the status strip, atop the right column
    Rect text;                 // the strip's lines of text
    Rect stateLine;            // the line that tells the run state
    Rect pad;                  // the touchpad, in its place on the keypad picture
    bool hasPad = false;
    Rect launchButton, installButton, resetButton, escResetButton, shotButton, lcdShotButton;
    Rect pauseButton, stepButton, slowerButton, fasterButton;
    Rect saveStateButton, loadStateButton; // F10 and Shift+F10
    Rect side;        // the side panel on the right: the store's files and the log
    Rect files;       // the files, one or more rows each
    Rect startupDrop; // a file dropped here goes into the startup folder
    Rect freshButton, deleteButton;
    Rect log;                               // the event log, newest at the bottom
    Rect keypad;                            // the picture of the keypad, under the strip
    Rect padPlace;                          // where the touchpad sits in it (touchpad keypad)
    std::vector<std::pair<Key, Rect>> keys; // the keys the simulated handheld has
    std::vector<std::pair<std::string, Rect>> otherKeys; // the handheld's others, by label
};

// Lays out the keypad picture in `area` for the keypad kind: its keys, and
// on the touchpad keypad the place of the pad (drawn in the strip).
void layoutKeypad(WindowLayout& layout, const Rect& area, bool touchpad);
// The key drawn under window pixel (px, py), if any.
std::optional<Key> keyAt(const WindowLayout& layout, int px, int py);
// The label of the handheld's other key (one the simulated handheld does
// not have) under window pixel (px, py); empty when there is none.
std::string otherKeyAt(const WindowLayout& layout, int px, int py);
// Height and width of the keypad picture, in units.
int keypadHeight();
int keypadWidth();

// The size of a window whose LCD is drawn at `scale`.
std::pair<int, int> windowSizeFor(int scale);
// Lays out a window of the given size: the LCD at the largest whole scale
// whose window fits (at least 1), over the keypad picture; the strip, the
// files and the log in a column on its right, narrower (down to the
// smallest window's) when the window is.
WindowLayout layoutFor(int width, int height, bool touchpad);
// Smallest window that shows everything.
std::pair<int, int> minimumWindowSize();
// The window at the largest scale: nothing more is laid out beyond it.
std::pair<int, int> largestWindowSize();
// The size of the picture drawn for a window of `width` x `height` pixels:
// at least 1 x 1, at most largestWindowSize() (the rest of a larger window
// is left plain), so that any size a window manager gives draws within its
// picture, fits a renderer's texture and redraws in bounded time.
std::pair<int, int> drawnWindowSize(int width, int height);

// The pad point, in the pad's units (x to the right, y upward, 0..width-1
// and 0..height-1), under window pixel (px, py); pixels outside the pad
// give its nearest edge point.
std::pair<uint16_t, uint16_t> padUnitsAt(const Rect& pad, uint16_t padWidth, uint16_t padHeight,
                                         int px, int py);
// The window pixel that shows pad point (x, y).
std::pair<int, int> padPixelOf(const Rect& pad, uint16_t padWidth, uint16_t padHeight, uint16_t x,
                               uint16_t y);

// What the window adds to the handheld's view.
struct WindowExtras {
    std::vector<std::string> keyMap;                    // lines of the key map
    std::optional<std::pair<uint16_t, uint16_t>> touch; // where the pad is pressed
    bool working = false;                               // a command has run for a while
    std::vector<Key> held;    // keys down (keyboard or mouse), lit in the picture
    std::string selectedFile; // the file Delete removes; empty: none
    int logScroll = 0;        // log rows scrolled back from the newest
};

// The row of the files list under window pixel (px, py): the file's path;
// empty when there is none.
std::string fileAt(const WindowView& view, const WindowLayout& layout, int px, int py);
// Rows the log shows at once.
int logRows(const WindowLayout& layout);

// The state line's text for a view, and the colour of its band (0xRRGGBB).
std::string stateText(const WindowView& view);
// The strip's rates: "30 frames/s", and "  212.4M instr/s" when the engine
// counts instructions.
std::string rateText(const Rates& rates);
uint32_t stateColour(RunState state);

// Draws the window: layout.width x layout.height pixels, 0x00RRGGBB each,
// rows from the top.
void drawWindow(const WindowView& view, const WindowLayout& layout, const WindowExtras& extras,
                std::vector<uint32_t>& pixels);
// The same pixels as a picture for a PNG file.
RgbImage pictureOf(const std::vector<uint32_t>& pixels, int width, int height);

} // namespace sim

#endif
