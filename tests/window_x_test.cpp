// The window itself on an X server of its own (Xvfb), driven with real key
// and mouse events through xdotool and compared with headless runs of the
// same steps: keys and the pad, the frozen handheld, the keypad picture,
// each model's store and the default size (longer sessions:
// window_x_sessions_test.cpp).
#include "tests/window_x_fixture.h"
#include "window_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace windowXTests;

TEST_F(WindowOnX, KeysAndThePadGiveTheHeadlessScreenAndARecordingThatReplays) {
    zt::TempDir dir;
    const std::string store = dir.path() + "/store", record = dir.path() + "/session.txt";
    std::string id = openWindow({"--store", store, "--record", record}, dir.path());
    ASSERT_FALSE(id.empty());

    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, true);
    // The centre of the pad's upper band: the up arrow.
    int px = l.pad.x + l.pad.w / 2, py = l.pad.y + l.pad.h / 6;
    auto units = sim::padUnitsAt(l.pad, 2328, 1691, px, py);

    xdo({"key", "--delay", "40", "Down", "Right", "Return"});
    xdo({"mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"});
    xdo({"key", "--delay", "40", "KP_Add", "F12"});
    sim::RgbImage window = screenshot(dir.path() + "/zorpa-window-001.png");
    // A larger window: the LCD at the largest whole scale that fits, centred.
    // Room for scale 3 and a little more.
    const int largeW = sim::windowSizeFor(3).first + 40, largeH = sim::windowSizeFor(3).second + 9;
    xdo({"windowsize", "--sync", id, std::to_string(largeW), std::to_string(largeH)});
    xdo({"key", "F12"});
    sim::RgbImage larger = screenshot(dir.path() + "/zorpa-window-002.png");
    quit();

    ASSERT_EQ(window.width, size.first);
    ASSERT_EQ(window.height, size.second);
    const std::string touch =
        "touch " + std::to_string(units.first) + " " + std::to_string(units.second);
    const std::string steps =
        "launch\npress down\npress right\npress enter\n" + touch + "\nuntouch\npress plus\n";
    sim::RgbImage expected = headless(steps, {"--store", dir.path() + "/store2"}, dir.path());
    EXPECT_TRUE(samePicture(lcdPart(window, l), expected));
    ASSERT_EQ(larger.width, largeW);
    ASSERT_EQ(larger.height, largeH);
    sim::WindowLayout large = sim::layoutFor(largeW, largeH, true);
    EXPECT_EQ(large.scale, 3);
    EXPECT_EQ(large.lcd.x, (large.side.x - 960) / 2); // centred left of the side panel
    EXPECT_TRUE(samePicture(lcdPart(larger, large), expected));

    // The recording: the same commands, and its replay ends on the same screen.
    EXPECT_EQ(commandLines(record),
              (std::vector<std::string>{"launch", "press down", "press right", "press enter", touch,
                                        "untouch", "press plus"}));
    std::ifstream in(record);
    std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(
        samePicture(headless(recorded, {"--store", dir.path() + "/store3"}, dir.path()), expected));
}

TEST_F(WindowOnX, FrozenHandheldIsShownAndResetAndLaunchAreOneKeyEach) {
    zt::TempDir dir;
    const std::vector<std::string> options{"--model",  "grey",        "--keypad",
                                           "clickpad", "--freeze-at", "91"};
    std::vector<std::string> windowOptions = options;
    windowOptions.insert(windowOptions.end(), {"--store", dir.path() + "/store"});
    std::string id = openWindow(windowOptions, dir.path());
    ASSERT_FALSE(id.empty());

    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, false);
    auto bandColour = [&](const sim::RgbImage& image) {
        // The right end of the state line, past its text.
        const uint8_t* p =
            image.at(l.stateLine.x + l.stateLine.w - 2, l.stateLine.y + l.stateLine.h / 2);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };

    // Base one step up (CPU 93 MHz) freezes as it goes in force.
    xdo({"key", "--delay", "40", "Right", "Return", "F12"});
    sim::RgbImage frozen = screenshot(dir.path() + "/zorpa-window-001.png");
    xdo({"key", "--delay", "40", "F5", "F2", "Up", "F12"});
    sim::RgbImage relaunched = screenshot(dir.path() + "/zorpa-window-002.png");
    quit();

    ASSERT_EQ(frozen.width, size.first);
    EXPECT_EQ(bandColour(frozen), sim::stateColour(sim::RunState::Frozen));
    EXPECT_TRUE(samePicture(lcdPart(frozen, l),
                            headless("launch\npress right\npress enter\n", options, dir.path())));
    EXPECT_EQ(bandColour(relaunched), sim::stateColour(sim::RunState::Running));
    EXPECT_TRUE(samePicture(lcdPart(relaunched, l),
                            headless("launch\npress right\npress enter\nreset\nlaunch\npress up\n",
                                     options, dir.path())));
}

// The keypad picture: its keys clicked with the mouse act as the handheld's
// (the clickpad's ring too), a key held is lit, and the host's Shift is the
// handheld's Shift.
TEST_F(WindowOnX, KeypadPictureKeysAndHostShiftAreTheHandheldsKeys) {
    zt::TempDir dir;
    const std::vector<std::string> options{"--model", "grey", "--keypad", "clickpad"};
    std::vector<std::string> windowOptions = options;
    windowOptions.insert(windowOptions.end(), {"--store", dir.path() + "/store"});
    std::string id = openWindow(windowOptions, dir.path());
    ASSERT_FALSE(id.empty());
    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, false);
    auto centreOf = [&](sim::Key key) {
        for (const auto& k : l.keys) {
            if (k.first == key) {
                return std::make_pair(k.second.x + k.second.w / 2, k.second.y + k.second.h / 2);
            }
        }
        ADD_FAILURE() << "no key " << sim::keyName(key) << " in the picture";
        return std::make_pair(0, 0);
    };
    auto click = [&](sim::Key key) {
        auto p = centreOf(key);
        xdo({"mousemove", "--window", id, std::to_string(p.first), std::to_string(p.second),
             "click", "1"});
    };
    // The pointer enters the window first: a click that comes with the
    // pointer's arrival may find the window without the mouse yet.
    xdo({"mousemove", "--window", id, "1", "1", "sleep", "0.3"});
    click(sim::Key::Var);   // saves the word on the panel
    click(sim::Key::Right); // the clickpad's ring
    click(sim::Key::Right);
    xdo({"key", "Shift_L"}); // loads the saved word back
    // A key held down is lit in the picture.
    auto eight = centreOf(sim::Key::Eight);
    xdo({"mousemove", "--window", id, std::to_string(eight.first), std::to_string(eight.second),
         "mousedown", "1"});
    xdo({"key", "F12"});
    sim::RgbImage held = screenshot(dir.path() + "/zorpa-window-001.png");
    xdo({"mouseup", "1"});
    quit();

    EXPECT_TRUE(
        samePicture(lcdPart(held, l),
                    headless("launch\npress var\npress right\npress right\npress shift\nhold 8\n",
                             options, dir.path())));
    auto colourAt = [&](const sim::RgbImage& image, sim::Key key) {
        auto p = centreOf(key);
        const uint8_t* c = image.at(p.first - l.unit * 20, p.second - l.unit * 8);
        return (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
    };
    EXPECT_NE(colourAt(held, sim::Key::Eight), colourAt(held, sim::Key::Two)) << "8 is not lit";
    EXPECT_EQ(colourAt(held, sim::Key::Four), colourAt(held, sim::Key::Two));
}

// Without --store each model keeps its files in a store of its own: a word
// saved in a grey-scale rehearsal is not in the colour handheld's store.
TEST_F(WindowOnX, EachModelHasAStoreOfItsOwn) {
    zt::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> env{
        {"XDG_DATA_HOME", dir.path() + "/data"}};
    const std::string stores = dir.path() + "/data/zorpa/stores/";
    const std::string state = "/documents/ndless/zorpa.cfg.tns";
    std::string id = openWindow({"--model", "grey"}, dir.path(), env);
    ASSERT_FALSE(id.empty());
    xdo({"key", "--delay", "60", "F2", "v"});
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(stores + "grey" + state); },
                        std::chrono::seconds(60)));
    quit();
    id = openWindow({"--model", "colour"}, dir.path(), env);
    ASSERT_FALSE(id.empty());
    xdo({"key", "--delay", "60", "F2"});
    EXPECT_TRUE(waitFor(
        [&] { return std::filesystem::exists(stores + "colour/documents/ndless/zorpa.tns"); },
        std::chrono::seconds(60)));
    quit();
    EXPECT_FALSE(std::filesystem::exists(stores + "colour" + state));
    EXPECT_TRUE(std::filesystem::exists(stores + "grey" + state));
}

// The window opens at a size that fits a 1280x720 screen with room for a
// title bar, the LCD at twice its size; resized to fill such a screen, it
// keeps that scale, and its LCD shows what a headless run does.
TEST_F(WindowOnX, DefaultWindowFitsA1280x720ScreenAtTwiceTheLcd) {
    zt::TempDir dir;
    const std::vector<std::string> options{"--store", dir.path() + "/store"};
    std::string id = openWindow(options, dir.path());
    ASSERT_FALSE(id.empty());
    xdo({"key", "--delay", "60", "F2", "F12"});
    sim::RgbImage opened = screenshot(dir.path() + "/zorpa-window-001.png");
    xdo({"windowsize", "--sync", id, "1280", "720"});
    xdo({"key", "F12"});
    sim::RgbImage filled = screenshot(dir.path() + "/zorpa-window-002.png");
    quit();
    auto size = sim::windowSizeFor(2);
    EXPECT_EQ(opened.width, size.first);
    EXPECT_EQ(opened.height, size.second);
    EXPECT_LE(opened.width, 1280);
    EXPECT_LE(opened.height, 680);
    ASSERT_EQ(filled.width, 1280);
    ASSERT_EQ(filled.height, 720);
    sim::WindowLayout l = sim::layoutFor(1280, 720, true);
    EXPECT_EQ(l.scale, 2);
    EXPECT_TRUE(samePicture(lcdPart(filled, l),
                            headless("launch\n", {"--store", dir.path() + "/fresh"}, dir.path())));
}

// At 800x600 every control is still there: a saved word that freezes the
// handheld at power-on is left with the Esc+Reset button (a reset with Esc
// held skips the startup programs), F11 shoots the LCD alone, and Fresh
// empties a store with files only when asked twice.

} // namespace
