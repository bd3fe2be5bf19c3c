// The desktop window: its recorded scripts, its layout and touchpad
// mapping, and its driver on a real session (the window itself on an X
// server: window_x_test.cpp).
#include "fixture.h"
#include "window_pictures.h"

#include "sim/engines/engines.h"
#include "sim/session/options.h"
#include "sim/engines/native_engine.h"
#include "common/png.h"
#include "sim/session/script.h"
#include "sim/session/session.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_files.h"
#include "sim/window/window_picture.h"
#include "sim/window/window_record.h"
#include "sim/window/window_strip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sim::Command;
using sim::Key;
using zt::frameImage;
using zt::lcdPart;
using zt::samePicture;

std::vector<Command> parse(const std::string& text) {
    std::istringstream in(text);
    return sim::parseScript(in, "test");
}

// The session calls a list of commands makes, presses spelled out.
std::vector<std::string> steps(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) {
        if (c.kind == Command::Kind::Press) {
            for (int i = 0; i < c.times; ++i) {
                out.push_back("hold " + sim::keyName(c.key));
                out.push_back("release " + sim::keyName(c.key));
            }
        } else {
            out.push_back(sim::commandText(c));
        }
    }
    return out;
}

// ---- Recorded scripts ----

struct RecordCase {
    const char* given;   // commands as the window carries them out
    const char* written; // the script recorded
};

TEST(ScriptRecorder, MergesHoldAndReleaseIntoPressesAndKeepsTheSteps) {
    const RecordCase cases[] = {
        {"hold up\nrelease up\n", "press up\n"},
        {"hold up\nrelease up\nhold up\nrelease up\nhold up\nrelease up\n", "press up 3\n"},
        // A held key's repeats are separate holds; the last one merges.
        {"hold right\nhold right\nrelease right\n", "hold right\npress right\n"},
        {"hold up\nrelease down\n", "hold up\nrelease down\n"},
        {"hold 2\nhold var\nrelease var\nrelease 2\n", "hold 2\npress var\nrelease 2\n"},
        {"press up\nhold up\nrelease up\n", "press up\npress up\n"},
        {"launch\nhold enter\nrelease enter\ntouch 1 2\nuntouch\nreset\n",
         "launch\npress enter\ntouch 1 2\nuntouch\nreset\n"},
        {"hold esc\n", "hold esc\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        {
            sim::ScriptRecorder recorder(out);
            for (const auto& command : parse(c.given)) {
                recorder.add(command);
            }
        }
        EXPECT_EQ(out.str(), c.written) << "given:\n" << c.given;
        EXPECT_EQ(steps(parse(out.str())), steps(parse(c.given))) << "given:\n" << c.given;
    }
}

// Presses of one key beyond a script line's bound go on a line of their own,
// so that the recording reads back.
TEST(ScriptRecorder, KeepsEachPressLineWithinItsBound) {
    std::ostringstream out;
    {
        sim::ScriptRecorder recorder(out);
        for (int i = 0; i < sim::PRESS_TIMES_MAX + 5; ++i) {
            for (const auto& command : parse("hold up\nrelease up\n")) {
                recorder.add(command);
            }
        }
    }
    EXPECT_EQ(out.str(), "press up " + std::to_string(sim::PRESS_TIMES_MAX) + "\npress up 5\n");
    EXPECT_EQ(parse(out.str()).size(), 2u);
}

TEST(ScriptRecorder, NotesComeAfterEveryCommandBeforeThem) {
    std::ostringstream out;
    sim::ScriptRecorder recorder(out);
    for (const auto& command : parse("press 5\nhold up\n")) {
        recorder.add(command);
    }
    recorder.note("screenshot of the window: a.png");
    recorder.add(parse("release up\n")[0]);
    recorder.finish();
    EXPECT_EQ(out.str(), "press 5\nhold up\n# screenshot of the window: a.png\nrelease up\n");
}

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

// ---- The driver on a real session ----

sim::DeviceConfig configIn(const std::string& dir, sim::Model model, sim::KeypadKind keypad) {
    sim::DeviceConfig config;
    config.model = model;
    config.keypad = keypad;
    config.storeDir = dir;
    return config;
}

// Waits until every command submitted so far has run.
sim::WindowView settled(sim::WindowDriver& driver) {
    std::promise<sim::WindowView> done;
    auto view = done.get_future();
    driver.submitTask([&done](const sim::WindowView& v) { done.set_value(v); });
    return view.get();
}

class DriverTest : public ::testing::TestWithParam<sim::Model> {};

TEST_P(DriverTest, RecordingReplaysToTheScreenTheWindowShows) {
    const sim::Model model = GetParam();
    zt::TempDir windowStore, replayStore;
    std::ostringstream script;
    sim::WindowView seen;
    std::vector<uint8_t> deviceFrame;
    {
        sim::Session session(configIn(windowStore.path(), model, sim::KeypadKind::Touchpad),
                             std::make_unique<sim::NativeEngine>());
        sim::WindowDriver driver(session, &script, false);
        auto submit = [&](const std::string& line) { driver.submit(parse(line)[0]); };
        submit("launch");
        submit("hold down");
        submit("release down");
        submit("hold right"); // and the host's key repeat, twice
        submit("hold right");
        submit("hold right");
        submit("release right");
        driver.submitTouch(1164, 1500); // dragged up the pad's centre column
        driver.submitTouch(1164, 1600);
        submit("untouch");
        submit("hold plus");
        submit("release plus");
        submit("hold enter");
        submit("release enter");
        seen = settled(driver);
        driver.stop();
        deviceFrame.assign(session.device().frame(),
                           session.device().frame() + session.device().frameBytes());
        EXPECT_EQ(seen.state, sim::RunState::Running);
        EXPECT_EQ(seen.clock, session.device().clockInForce());
        EXPECT_FALSE(seen.busy);
    }
    EXPECT_EQ(seen.frame, deviceFrame);

    // The same screen from the script, on a fresh session.
    sim::Session replay(configIn(replayStore.path(), model, sim::KeypadKind::Touchpad),
                        std::make_unique<sim::NativeEngine>());
    sim::runScript(replay, parse(script.str()), [](const std::string&) {});
    std::vector<uint8_t> replayed(replay.device().frame(),
                                  replay.device().frame() + replay.device().frameBytes());
    EXPECT_EQ(replayed, seen.frame) << script.str();
    EXPECT_EQ(replay.device().clockInForce(), seen.clock);

    // The window's picture shows that frame at its scale.
    for (int scale : {1, 2, 3}) {
        auto size = sim::windowSizeFor(scale);
        sim::WindowLayout l = sim::layoutFor(size.first, size.second, true);
        std::vector<uint32_t> pixels;
        sim::drawWindow(seen, l, sim::WindowExtras{}, pixels);
        EXPECT_TRUE(samePicture(lcdPart(sim::pictureOf(pixels, l.width, l.height), l),
                                frameImage(seen.frame)))
            << "scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, DriverTest,
                         ::testing::Values(sim::Model::Colour, sim::Model::Grey),
                         [](const auto& info) {
                             return info.param == sim::Model::Colour ? "colour" : "grey";
                         });

TEST(WindowDriver, ViewFollowsFreezeAndReset) {
    zt::TempDir store;
    sim::DeviceConfig config =
        configIn(store.path(), sim::Model::Colour, sim::KeypadKind::Clickpad);
    config.freezeAtMHz = 1; // any word put in force freezes the handheld
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    driver.submit(parse("launch")[0]);
    driver.submit(parse("press enter")[0]);
    sim::WindowView frozen = settled(driver);
    EXPECT_EQ(frozen.state, sim::RunState::Frozen);
    EXPECT_EQ(frozen.freezes, 1);
    EXPECT_NE(sim::stateText(frozen).find("F5"), std::string::npos);
    driver.submit(parse("reset")[0]);
    sim::WindowView reset = settled(driver);
    EXPECT_EQ(reset.state, sim::RunState::Off);
    EXPECT_EQ(reset.clock, sim::powerOnClock(sim::Model::Colour));
    driver.submit(parse("launch")[0]);
    EXPECT_EQ(settled(driver).state, sim::RunState::Running);
    driver.stop();
}

// The launcher's compatibility-mode dialog is shown over the screen while
// it waits for its key, and gone once the program draws.
TEST(WindowDriver, ShowsTheLaunchersDialogOverTheScreen) {
    zt::TempDir store;
    sim::Session session(configIn(store.path(), sim::Model::CXW, sim::KeypadKind::Clickpad),
                         std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, false);
    auto lcdShown = [&](const sim::WindowView& view) {
        std::vector<uint32_t> pixels;
        sim::drawWindow(view, l, sim::WindowExtras{}, pixels);
        return samePicture(lcdPart(sim::pictureOf(pixels, l.width, l.height), l),
                           frameImage(view.frame));
    };
    driver.submit(parse("launch")[0]);
    sim::WindowView waiting = settled(driver);
    EXPECT_EQ(waiting.dialog, sim::COMPATIBILITY_DIALOG);
    EXPECT_FALSE(lcdShown(waiting)) << "the dialog covers part of the screen";
    driver.submit(parse("press enter")[0]);
    sim::WindowView running = settled(driver);
    EXPECT_EQ(running.dialog, "");
    EXPECT_EQ(running.frames, 1);
    EXPECT_TRUE(lcdShown(running));
    driver.stop();
}

// The strip's rates: frames on every engine, and instructions a second on
// the ARM engine, which counts them as the program runs.
TEST(WindowDriver, StripShowsInstructionsASecondOnTheArmEngineOnly) {
    std::vector<std::pair<std::string, sim::Options>> engines{{"native", sim::Options{}}};
#ifdef ZORPA_TNS_PATH
    sim::Options arm;
    arm.program = ZORPA_TNS_PATH;
    engines.push_back({"arm", arm});
#endif
    for (const auto& [name, options] : engines) {
        zt::TempDir store;
        sim::Session session(configIn(store.path(), sim::Model::Colour, sim::KeypadKind::Touchpad),
                             sim::makeEngine(options));
        sim::WindowDriver driver(session, nullptr, false);
        driver.submit(parse("launch")[0]);
        driver.submit(parse("press right")[0]); // a change, and the pause after it
        sim::WindowView v = settled(driver);
        driver.stop();
        EXPECT_GT(v.rates.frames, 0) << name;
        std::optional<uint64_t> run = session.engine().instructionsRun();
        ASSERT_EQ(v.rates.instructions.has_value(), name == "arm") << name;
        EXPECT_EQ(sim::rateText(v.rates).find("instr/s") != std::string::npos, name == "arm");
        if (run) {
            // The start and the press ran within the last second; a key's
            // pause alone is some 13 million instructions.
            EXPECT_GT(*v.rates.instructions, 1e7) << name;
            EXPECT_LE(*v.rates.instructions, static_cast<double>(*run)) << name;
        }
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `job` on a thread with a stack of `bytes`, as a window's thread may
// have; true when it returned.
bool onSmallStack(size_t bytes, std::function<void()> job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    bool started = pthread_create(&t, &attr, run, &job) == 0;
    pthread_attr_destroy(&attr);
    return started && pthread_join(t, nullptr) == 0;
}

// The files panel and Fresh walk the store by its own bounded walk: a tree
// 3000 folders deep neither runs the stack out (256 KiB, as a small thread
// has) nor is entered past its bound, Fresh empties what lies within it, and
// a file's size comes from its length, not from reading it.
TEST(WindowFiles, DeepTreesAndLargeFilesAreWalkedBounded) {
    zt::TempDir dir;
    const std::string root = dir.path() + "/store";
    std::string deep = root + "/documents";
    std::filesystem::create_directories(deep);
    int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        if (i == 10) {
            close(openat(next, "shallow.tns", O_WRONLY | O_CREAT, 0644));
        }
        close(fd);
        fd = next;
    }
    close(openat(fd, "deepest.tns", O_WRONLY | O_CREAT, 0644));
    close(fd);
    const std::string large = root + "/documents/large.tns";
    std::ofstream(large) << "PRG";
    ASSERT_EQ(truncate(large.c_str(), 3LL << 30), 0);

    sim::FileStore store(root);
    std::vector<sim::StoreFile> files;
    ASSERT_TRUE(
        onSmallStack(256 << 10, [&] { files = sim::listStoreFiles(store, sim::Model::Colour); }));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path.rfind("/documents/d/d/", 0), 0u);
    EXPECT_EQ(files[0].path.substr(files[0].path.size() - 12), "/shallow.tns");
    EXPECT_EQ(files[1].path, "/documents/large.tns");
    EXPECT_EQ(files[1].size, 3ull << 30);

    bool empty = true;
    ASSERT_TRUE(onSmallStack(256 << 10, [&] { empty = sim::emptyStore(store); }));
    EXPECT_FALSE(empty); // what lies past the bound stays
    EXPECT_FALSE(std::filesystem::exists(large));
    EXPECT_TRUE(sim::listStoreFiles(store, sim::Model::Colour).empty());
}

// --record takes FILE.store and FILE.files only from its own earlier
// recording, never lies in the store or holds it, and copies the store only
// through what the store itself accepts: no links, nothing outside.
TEST(WindowRecord, RecordingKeepsToItsOwnFolders) {
    zt::TempDir dir;
    const std::string d = dir.path();
    auto at = [&](const std::string& store, const std::string& record) {
        sim::Options o;
        o.store = d + "/" + store;
        o.record = d + "/" + record;
        return o;
    };
    std::filesystem::create_directories(d + "/user/documents");
    std::ofstream(d + "/user/documents/mine.tns") << "mine";
    std::filesystem::create_directories(d + "/rec.store/documents");
    std::ofstream(d + "/rec.store/documents/keep.tns") << "keep";
    std::filesystem::create_directories(d + "/other.files");
    struct Case {
        sim::Options o;
        std::string message;
    };
    const Case refused[] = {
        {at("rec.store", "rec"), "\"" + d + "/rec.store\" is there and is not this recording's"},
        {at("user", "rec"), "/rec.store\" is there and is not this recording's"},
        {at("user", "other"), "/other.files\" is there and is not this recording's"},
        {at("user", "user/documents/rec"), "would lie in the store"},
        {at("user/documents", "user"), "would lie in the store"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.o.store + " " + c.o.record);
        try {
            sim::Recording r(c.o, "zorpa-sim");
            ADD_FAILURE() << "not refused";
        } catch (const sim::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(fileText(d + "/rec.store/documents/keep.tns"), "keep");
    EXPECT_EQ(fileText(d + "/user/documents/mine.tns"), "mine");
    EXPECT_FALSE(std::filesystem::exists(d + "/user/documents/rec"));

    // Its own earlier recording it takes over; links in the store are not
    // followed, and a recording can start again on the same name.
    ASSERT_EQ(symlink("/usr/share", (d + "/user/documents/share").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", (d + "/user/documents/name.tns").c_str()), 0);
    for (int round = 0; round < 2; ++round) {
        sim::Recording r(at("user", "new"), "zorpa-sim");
        r.script().flush();
        EXPECT_EQ(fileText(d + "/new.store/documents/mine.tns"), "mine");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(d + "/new.store/documents")) {
            names.push_back(e.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"mine.tns"});
    }
}

} // namespace
