// The desktop window's layout: the scale it keeps, the picture within its
// bounds at any size, the touchpad's mapping, the strip's lines and the
// file rows.
#include "fixture.h"

#include "sim/window/window_driver.h"
#include "sim/window/window_files.h"
#include "sim/window/window_picture.h"
#include "sim/window/window_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- Layout and the touchpad ----

TEST(WindowLayout, KeepsAWholeScaleThatFitsTheWindow) {
    for (int scale = 1; scale <= 6; ++scale) {
        auto size = sim::windowSizeFor(scale);
        struct Try {
            int w, h, expected;
        };
        const Try tries[] = {
            {size.first, size.second, scale},
            {size.first + 37, size.second + 11, scale},
            {size.first - 1, size.second, std::max(scale - 1, 1)},
            {size.first, size.second - 1, std::max(scale - 1, 1)},
        };
        for (const auto& t : tries) {
            for (bool touchpad : {true, false}) {
                sim::WindowLayout l = sim::layoutFor(t.w, t.h, touchpad);
                SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
                EXPECT_EQ(l.scale, t.expected);
                EXPECT_EQ(l.lcd.w, 320 * l.scale);
                EXPECT_EQ(l.lcd.h, 240 * l.scale);
                EXPECT_GE(l.lcd.x, 0);
                EXPECT_LE(l.lcd.x + l.lcd.w, t.w);
                EXPECT_EQ(l.hasPad, touchpad);
                // The controls lie in the strip, apart from each other.
                std::vector<sim::Rect> parts{
                    l.text,       l.launchButton, l.installButton, l.resetButton,  l.escResetButton,
                    l.shotButton, l.pauseButton,  l.stepButton,    l.slowerButton, l.fasterButton};
                // The strip atop the right column, the files and the log
                // under it, right of the LCD and the keypad.
                std::vector<sim::Rect> side{l.strip,        l.files,       l.freshButton,
                                            l.deleteButton, l.startupDrop, l.log};
                EXPECT_EQ(l.strip.x, l.side.x);
                EXPECT_EQ(l.strip.y, 0);
                EXPECT_LE(l.keypad.x + l.keypad.w, l.side.x);
                // The keypad picture under the LCD: every key the handheld
                // has, bar the arrows and click on the touchpad keypad,
                // whose pad is drawn in its place there.
                EXPECT_EQ(l.keypad.y, l.lcd.y + l.lcd.h);
                std::vector<sim::Rect> keys;
                if (touchpad) {
                    keys.push_back(l.pad);
                }
                for (const auto& k : l.keys) {
                    keys.push_back(k.second);
                    if (touchpad) {
                        EXPECT_FALSE(l.padPlace.contains(k.second.x, k.second.y));
                    }
                }
                EXPECT_EQ(keys.size(), touchpad ? 12u : 16u);
                for (const auto& k : l.otherKeys) {
                    keys.push_back(k.second); // drawn too, apart from the rest
                }
                EXPECT_LE(l.lcd.x + l.lcd.w, l.side.x);
                for (const auto& group :
                     {std::make_pair(parts, l.strip), std::make_pair(side, l.side),
                      std::make_pair(keys, l.keypad)}) {
                    const auto& rects = group.first;
                    const sim::Rect& within = group.second;
                    for (size_t i = 0; i < rects.size(); ++i) {
                        const sim::Rect& a = rects[i];
                        if (t.w >= sim::minimumWindowSize().first) {
                            EXPECT_TRUE(a.x >= within.x && a.x + a.w <= within.x + within.w)
                                << "part " << i;
                        }
                        EXPECT_GE(a.y, within.y);
                        EXPECT_LE(a.y + a.h, within.y + within.h);
                        for (size_t j = i + 1; j < rects.size(); ++j) {
                            const sim::Rect& b = rects[j];
                            bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y ||
                                         b.y + b.h <= a.y;
                            EXPECT_TRUE(apart) << "parts " << i << " and " << j;
                        }
                    }
                }
            }
        }
    }
}

// Any size a window manager gives the window (it may ignore the minimum
// size) draws within its picture, and the picture drawn is bounded: no
// larger than the window at the largest scale, well within the textures a
// renderer takes (16384 pixels across), so a huge window neither ends the
// session nor stalls the redraw.
TEST(WindowLayout, AnySizeDrawsWithinABoundedPicture) {
    sim::WindowView view;
    const std::vector<uint8_t> screen(320 * 240 * 2, 0x5A);
    view.frame = sim::FrameSnapshot(screen.data(), screen.size());
    view.padWidth = 2328;
    view.padHeight = 1691;
    view.note = "a note long enough to run past the strip of a window only a few pixels wide";
    view.announcement = view.note;
    view.files = {{"/documents/ndless/zorpa.tns", 88, "program"}};
    const auto largest = sim::largestWindowSize();
    EXPECT_LE(largest.first, 16384);
    EXPECT_LE(largest.second, 16384);
    const std::pair<int, int> sizes[] = {{1, 1}, {50, 40}, {10, 4000},   {4000, 10},
                                         {0, 0}, {-5, 7},  {8000, 8000}, {32767, 32767}};
    for (const auto& size : sizes) {
        for (bool touchpad : {true, false}) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
            auto drawn = sim::drawnWindowSize(size.first, size.second);
            EXPECT_GE(drawn.first, 1);
            EXPECT_GE(drawn.second, 1);
            EXPECT_LE(drawn.first, std::max(std::min(size.first, largest.first), 1));
            EXPECT_LE(drawn.second, std::max(std::min(size.second, largest.second), 1));
            sim::WindowLayout l = sim::layoutFor(drawn.first, drawn.second, touchpad);
            sim::WindowExtras e;
            e.keyMap = {"a key map line"};
            e.touch = std::make_pair(uint16_t(100), uint16_t(100));
            std::vector<uint32_t> pixels;
            sim::drawWindow(view, l, e, pixels);
            EXPECT_EQ(pixels.size(), static_cast<size_t>(drawn.first) * drawn.second);
        }
    }
}

TEST(WindowLayout, PadPixelsMapToPadUnitsWithYUpward) {
    const uint16_t W = 2328, H = 1691;
    for (int scale : {2, 4}) {
        auto size = sim::windowSizeFor(scale);
        sim::Rect pad = sim::layoutFor(size.first, size.second, true).pad;
        auto topLeft = sim::padUnitsAt(pad, W, H, pad.x, pad.y);
        auto bottomRight = sim::padUnitsAt(pad, W, H, pad.x + pad.w - 1, pad.y + pad.h - 1);
        EXPECT_LT(topLeft.first, W / pad.w + 1);
        EXPECT_GT(topLeft.second, H - H / pad.h - 1);
        EXPECT_GT(bottomRight.first, W - W / pad.w - 1);
        EXPECT_LT(bottomRight.second, H / pad.h + 1);
        // Outside the pad: its nearest edge.
        EXPECT_EQ(sim::padUnitsAt(pad, W, H, pad.x - 50, pad.y - 50), topLeft);
        EXPECT_EQ(sim::padUnitsAt(pad, W, H, pad.x + pad.w + 9, pad.y + pad.h + 9), bottomRight);
        // Every pixel: in range, growing right and downward-falling, and
        // shown back at the same pixel.
        for (int py = pad.y; py < pad.y + pad.h; ++py) {
            for (int px = pad.x; px < pad.x + pad.w; ++px) {
                auto u = sim::padUnitsAt(pad, W, H, px, py);
                ASSERT_LT(u.first, W);
                ASSERT_LT(u.second, H);
                if (px > pad.x) {
                    ASSERT_GT(u.first, sim::padUnitsAt(pad, W, H, px - 1, py).first);
                }
                if (py > pad.y) {
                    ASSERT_LT(u.second, sim::padUnitsAt(pad, W, H, px, py - 1).second);
                }
                ASSERT_EQ(sim::padPixelOf(pad, W, H, u.first, u.second), std::make_pair(px, py));
            }
        }
    }
}

// The default window fits the small screens of laptops (1366x768, 1280x720,
// with room for a title bar and a panel) with the LCD at twice its size;
// down to 800x600 every control still lies inside the window, apart from
// the others.
TEST(WindowLayout, FitsSmallScreensAndKeepsEveryControlReachable) {
    auto size = sim::windowSizeFor(2);
    EXPECT_LE(size.first, 1280);
    EXPECT_LE(size.second, 680);
    auto least = sim::minimumWindowSize();
    EXPECT_LE(least.first, 800);
    EXPECT_LE(least.second, 600);
    struct Try {
        int w, h, scale;
    };
    const Try tries[] = {{1366, 768, 2}, {1280, 720, 2}, {1366, 700, 2}, {800, 600, 1}};
    for (const auto& t : tries) {
        for (bool touchpad : {true, false}) {
            SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h) +
                         (touchpad ? " touchpad" : " clickpad"));
            sim::WindowLayout l = sim::layoutFor(t.w, t.h, touchpad);
            EXPECT_EQ(l.scale, t.scale);
            std::vector<sim::Rect> controls{
                l.lcd,           l.launchButton, l.installButton, l.resetButton,  l.escResetButton,
                l.shotButton,    l.pauseButton,  l.stepButton,    l.slowerButton, l.fasterButton,
                l.lcdShotButton, l.freshButton,  l.deleteButton,  l.startupDrop,  l.files,
                l.log,           l.text};
            if (touchpad) {
                controls.push_back(l.pad);
            }
            for (const auto& k : l.keys) {
                controls.push_back(k.second);
            }
            for (size_t i = 0; i < controls.size(); ++i) {
                const sim::Rect& a = controls[i];
                EXPECT_TRUE(a.w > 0 && a.h > 0 && a.x >= 0 && a.y >= 0 && a.x + a.w <= t.w &&
                            a.y + a.h <= t.h)
                    << "control " << i;
                for (size_t j = i + 1; j < controls.size(); ++j) {
                    const sim::Rect& b = controls[j];
                    EXPECT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y ||
                                b.y + b.h <= a.y)
                        << "controls " << i << " and " << j;
                }
            }
        }
    }
}

// The strip never cuts a line: long lines wrap, a path too long for a row
// keeps its beginning and its end, and the key map's lines come whole or
// not at all.
TEST(WindowStrip, WrapsLinesAndShortensLongPathsInTheMiddle) {
    EXPECT_EQ(sim::shortenMiddle("/a/b", 10), "/a/b");
    EXPECT_EQ(sim::shortenMiddle("/home/user/.local/share/zorpa/stores/colour", 20),
              "/home...tores/colour");
    sim::WindowView v;
    v.store = "/very/long/folder/name/that/goes/on/and/on/for/a/while/zorpa/stores/colour";
    v.models = "no freeze model: the search climbs to the top";
    v.announcement = "The handheld froze at Base 204 MHz (word 0x00313002): press reset to go on";
    v.note = "screenshot: /home/user/Pictures/zorpa/a/deep/folder/zorpa-window-001.png";
    const std::vector<std::string> keyMap{"arrows: up down left right    Esc: esc",
                                          "F6 pause F7 step F8/F9 slower/faster ^Q quit"};
    for (size_t columns : {38, 48, 80}) {
        SCOPED_TRACE(columns);
        auto rows = sim::stripRows(v, keyMap, columns, 100);
        std::string all;
        for (const auto& r : rows) {
            EXPECT_LE(r.text.size(), columns) << r.text;
            all += r.text + " ";
        }
        for (const char* whole : {"press reset to go on", "the search climbs to the top",
                                  "zorpa-window-001.png", "stores/colour", "^Q quit"}) {
            EXPECT_NE(all.find(whole), std::string::npos) << whole;
        }
        // With no room for the key map, none of it: no line half shown.
        auto fewer = sim::stripRows(v, keyMap, columns, rows.size() - 1);
        EXPECT_EQ(fewer.size(), rows.size() - (columns < 44 ? 2 : 1));
    }
}

// The strip names the models, and tells a CX II's clock as unknown; F7 on a
// handheld where nothing can run says why.
TEST(WindowStrip, TellsTheModelsTheCxIiClockAndWhyNothingSteps) {
    sim::DeviceConfig c;
    EXPECT_EQ(sim::modelsText(c), "no freeze model: the search climbs to the top");
    c.freezeAtMHz = 204;
    EXPECT_EQ(sim::modelsText(c), "freeze model: a CPU of 204 MHz or more freezes the handheld");
    // Each kind of silent error, and its rate, as the strip tells them.
    struct Kind {
        sim::ErrorKind kind;
        uint64_t every;
        const char* told;
    };
    const Kind kinds[] = {
        {sim::ErrorKind::Buffer, 0, ", errors from 186 MHz"},
        {sim::ErrorKind::Memory, 0, ", errors from 186 MHz: bits anywhere in the program's memory"},
        {sim::ErrorKind::Carry, 1000000,
         ", errors from 186 MHz: adds and subtracts with carry one too high (one every 1000000 "
         "instructions on average"},
        {sim::ErrorKind::WeakCell, 0, ", errors from 186 MHz: a weak memory cell"},
    };
    for (const Kind& k : kinds) {
        sim::DeviceConfig e = c;
        e.errors.fromMHz = 186;
        e.errors.kind = k.kind;
        e.errors.every = k.every;
        EXPECT_NE(sim::modelsText(e).find(k.told), std::string::npos) << sim::modelsText(e);
    }
    sim::WindowView v;
    v.model = sim::Model::CX2;
    v.clock = 0x00561002;
    std::string all;
    for (const auto& r : sim::stripRows(v, {}, 80, 100)) {
        all += r.text + "\n";
    }
    EXPECT_NE(all.find("clock unknown: the CX II's clock controller is elsewhere"),
              std::string::npos);
    EXPECT_EQ(all.find("MHz"), std::string::npos) << all;
    v.state = sim::RunState::Frozen;
    EXPECT_EQ(sim::stepRefusal(v, true, true),
              "Step: the handheld is frozen; nothing runs until reset (F5)");
    EXPECT_EQ(sim::stepRefusal(v, false, true), "Step: pause first (F6)");
    EXPECT_EQ(sim::stepRefusal(v, true, false), "");
}

// A click on the files list picks the file of the row under it: its path
// row or one of the rows that say what it is.
TEST(WindowLayout, FileRowsMapToTheirFiles) {
    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, true);
    sim::WindowView v;
    v.files = {{"/documents/ndless/startup/zorpa.tns", 10, "startup program"},
               {"/documents/ndless/zorpa.cfg.tns", 20, "state file: a record"}};
    const int row = 13 * l.unit; // the list's row pitch: the strip's line
    const int x = l.files.x + 4;
    struct Case {
        int row;
        std::string path;
    };
    const Case cases[] = {
        {0, "/documents/ndless/startup/zorpa.tns"},
        {1, "/documents/ndless/startup/zorpa.tns"},
        {2, "/documents/ndless/zorpa.cfg.tns"},
        {3, "/documents/ndless/zorpa.cfg.tns"},
        {4, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::fileAt(v, l, x, l.files.y + c.row * row + row / 2), c.path) << c.row;
    }
    EXPECT_EQ(sim::fileAt(v, l, l.files.x - 1, l.files.y + row / 2), "");
}

} // namespace
