// The window on an X server of its own (Xvfb) over longer sessions: a small
// window's reset and Fresh, rehearsals from leftovers, a paused reset and
// its screenshot, any size it is given, screenshots kept to their folder,
// a lost display, and closing it during a long command.
#include "tests/window_x_fixture.h"
#include "window_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace windowXTests;

TEST_F(WindowOnX, SmallWindowEscResetLeavesAFreezeLoopAndFreshAsksFirst) {
    zt::TempDir dir;
    const std::string store = dir.path() + "/store";
    const std::string state = store + "/documents/ndless/zorpa.cfg.tns";
    std::filesystem::create_directories(store + "/documents/ndless");
    {
        // The saved word 0x00313002: Base 204 MHz, which freezes.
        std::ofstream out(state, std::ios::binary);
        const char record[20] = {0x02, 0x30, 0x31, 0x00};
        out.write(record, sizeof record);
    }
    std::string id = openWindow({"--store", store, "--freeze-at", "204"}, dir.path());
    ASSERT_FALSE(id.empty());
    xdo({"windowsize", "--sync", id, "800", "600"});
    sim::WindowLayout l = sim::layoutFor(800, 600, true);
    auto bandColour = [&](const sim::RgbImage& image) {
        const uint8_t* p =
            image.at(l.stateLine.x + l.stateLine.w - 2, l.stateLine.y + l.stateLine.h / 2);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    auto click = [&](const sim::Rect& r) {
        xdo({"mousemove", "--window", id, std::to_string(r.x + r.w / 2),
             std::to_string(r.y + r.h / 2)});
        xdo({"click", "1"});
    };
    // F3 puts the program in the startup folder; at the reset it applies
    // the saved word, which freezes.
    xdo({"key", "--delay", "60", "F3", "F5", "F12"});
    sim::RgbImage frozen = screenshot(dir.path() + "/zorpa-window-001.png");
    click(l.escResetButton);
    xdo({"key", "--delay", "60", "F12", "F11"});
    sim::RgbImage skipped = screenshot(dir.path() + "/zorpa-window-002.png");
    // F11: the LCD alone, at its own size: the white screen the reset left.
    sim::RgbImage lcd = screenshot(dir.path() + "/zorpa-lcd-001.png");
    ASSERT_EQ(lcd.width, 320);
    ASSERT_EQ(lcd.height, 240);
    EXPECT_TRUE(
        std::all_of(lcd.pixels.begin(), lcd.pixels.end(), [](uint8_t b) { return b == 0xFF; }));
    click(l.freshButton);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(std::filesystem::exists(state)) << "Fresh asked once emptied the store";
    click(l.freshButton);
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(state); }, std::chrono::seconds(60)));
    quit();
    ASSERT_EQ(frozen.width, 800);
    ASSERT_EQ(frozen.height, 600);
    EXPECT_EQ(bandColour(frozen), sim::stateColour(sim::RunState::Frozen));
    EXPECT_EQ(bandColour(skipped), sim::stateColour(sim::RunState::Off));
}

// The README's rehearsal from a store with leftovers (a saved word and the
// program in the startup folder, so a power-on would only apply the word):
// Fresh first, then the search, to the screen a fresh headless run ends on.
TEST_F(WindowOnX, RehearsalFromLeftoversStartsWithAFreshHandheld) {
    zt::TempDir dir;
    // The README's recipe on the grey-scale model: its CPU runs at half of
    // Base, so the threshold is half as high.
    const std::vector<std::string> options{"--model",  "grey",        "--keypad",
                                           "clickpad", "--freeze-at", "102"};
    const std::string store = dir.path() + "/store";
    headless("launch\npress var\npress esc\ninstall /documents/ndless/startup/zorpa.tns\n",
             {"--store", store}, dir.path());
    ASSERT_TRUE(std::filesystem::exists(store + "/documents/ndless/zorpa.cfg.tns"));
    std::vector<std::string> windowOptions = options;
    windowOptions.insert(windowOptions.end(), {"--store", store});
    std::string id = openWindow(windowOptions, dir.path());
    ASSERT_FALSE(id.empty());
    // A reset stops a command under way, as on the handheld: each waits for
    // the one before to end (at its freeze), which the screenshot after it
    // tells.
    xdo({"key", "--delay", "60", "ctrl+n", "ctrl+n", "F3", "F5", "F12"});
    screenshot(dir.path() + "/zorpa-window-001.png");
    xdo({"key", "F5", "F12"});
    screenshot(dir.path() + "/zorpa-window-002.png");
    xdo({"key", "F5", "F12"});
    sim::RgbImage done = screenshot(dir.path() + "/zorpa-window-003.png");
    quit();

    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, false);
    const std::string search =
        "install /documents/ndless/startup/zorpa.tns\npower-on\nreset\nreset\n";
    std::vector<std::string> fresh = options;
    fresh.insert(fresh.end(), {"--store", dir.path() + "/fresh"});
    EXPECT_TRUE(samePicture(lcdPart(done, l), headless(search, fresh, dir.path())));
    // The state file the search left: the word it settled at.
    std::ifstream state(store + "/documents/ndless/zorpa.cfg.tns", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    std::ifstream expected(dir.path() + "/fresh/documents/ndless/zorpa.cfg.tns", std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(expected)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes, want);
}

// At a freeze, paused, F5 resets the handheld and holds it on what the
// program writes straight onto the screen: a line of text on the white
// screen a reset leaves. F12 shoots the window as shown, while the reset is
// still held.
TEST_F(WindowOnX, APausedResetHoldsTheResetMessageAndF12ShootsItAsShown) {
    zt::TempDir dir;
    std::string id =
        openWindow({"--freeze-at", "204", "--store", dir.path() + "/store"}, dir.path());
    ASSERT_FALSE(id.empty());
    auto titled = [&](const std::string& words) {
        return waitFor(
            [&] {
                auto out = runFor({xdotool_, "search", "--name", words}, x_->display(), true);
                return out && !out->empty();
            },
            std::chrono::seconds(60));
    };
    xdo({"key", "--delay", "60", "ctrl+n", "F3", "F5"});
    // The title: the state, the model and the freeze model.
    ASSERT_TRUE(titled("^zorpa-sim: frozen - [a-z]+ model; freeze model: a CPU of [0-9]+ MHz"))
        << "the search did not freeze";
    xdo({"key", "--delay", "60", "F6", "F5"});
    ASSERT_TRUE(titled("^zorpa-sim: running, paused - "));
    xdo({"key", "F12"});
    sim::RgbImage shot = screenshot(dir.path() + "/zorpa-window-001.png");
    quit();

    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, false);
    sim::RgbImage lcd = lcdPart(shot, l);
    ASSERT_EQ(lcd.height, 240);
    // The message's text line (pixel rows 108 to 119) has ink; every other
    // row is white.
    int inked = 0, elsewhere = 0;
    for (int y = 0; y < lcd.height; ++y) {
        for (int x = 0; x < lcd.width; ++x) {
            const uint8_t* p = lcd.at(x, y);
            bool white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
            (y >= 108 && y < 120 ? inked : elsewhere) += white ? 0 : 1;
        }
    }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(elsewhere, 0);
}

// Window managers may ignore the least size the window asks for: any size
// it is given, down to 1x1 and up to the X protocol's 32767x32767, leaves it
// running, and it quits as usual.
TEST_F(WindowOnX, AnySizeItIsGivenKeepsItRunning) {
    zt::TempDir dir;
    std::string id = openWindow({"--store", dir.path() + "/store"}, dir.path());
    ASSERT_FALSE(id.empty());
    for (const char* size : {"1 1", "50 40", "10 4000", "32767 32767", "8000 8000", "900 700"}) {
        SCOPED_TRACE(size);
        std::istringstream wh(size);
        std::string w, h;
        wh >> w >> h;
        xdo({"windowsize", id, w, h});
        xdo({"key", "F12"});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_FALSE(sim_->wait(std::chrono::milliseconds(0)).has_value()) << "the window ended";
    }
    quit();
}

// F12 never writes through a link planted where its temporary might be,
// and with no HOME and no XDG_PICTURES_DIR (and no --shots) it writes
// nowhere rather than in the root folder or the current one.
TEST_F(WindowOnX, ScreenshotsStayInTheirFolderAndWriteThroughNoLink) {
    zt::TempDir dir;
    const std::string outside = dir.path() + "/outside";
    std::ofstream(outside) << "outside bytes";
    const std::string shots = dir.path() + "/shots";
    std::filesystem::create_directory(shots);
    ASSERT_EQ(symlink(outside.c_str(), (shots + "/zorpa-window-001.png.part").c_str()), 0);
    std::string id = openWindow({"--store", dir.path() + "/store", "--shots", shots}, dir.path());
    ASSERT_FALSE(id.empty());
    xdo({"key", "F12"});
    sim::RgbImage shot = screenshot(shots + "/zorpa-window-001.png");
    EXPECT_GT(shot.width, 0);
    quit();
    std::stringstream kept;
    kept << std::ifstream(outside).rdbuf();
    EXPECT_EQ(kept.str(), "outside bytes");
    EXPECT_TRUE(std::filesystem::is_symlink(shots + "/zorpa-window-001.png.part"));
    EXPECT_FALSE(std::filesystem::is_symlink(shots + "/zorpa-window-001.png"));

    auto rootShots = [] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator("/")) {
            if (e.path().filename().string().rfind("zorpa-window-", 0) == 0) {
                out.push_back(e.path().string());
            }
        }
        return out;
    };
    const auto before = rootShots();
    const std::string here = dir.path() + "/here";
    std::filesystem::create_directory(here);
    id = openWindow({"--store", dir.path() + "/store"}, here,
                    {{"HOME", ""}, {"XDG_PICTURES_DIR", ""}, {"XDG_DATA_HOME", ""}}, false);
    ASSERT_FALSE(id.empty());
    xdo({"key", "F12"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    quit();
    EXPECT_EQ(rootShots(), before);
    EXPECT_TRUE(std::filesystem::is_empty(here));
}

// A display that goes away ends the window with one line and the status of
// a failed setup, never the status of a program fault.
TEST_F(WindowOnX, LosingTheDisplayEndsWithTheSetupStatus) {
    zt::TempDir dir;
    std::string id = openWindow({"--store", dir.path() + "/store"}, dir.path());
    ASSERT_FALSE(id.empty());
    x_->end();
    auto status = sim_->wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "zorpa-sim did not end";
    EXPECT_EQ(*status, 2);
}

// Closing the window while a program runs a long command (a loop that
// writes a file for ever, which is not hung and runs up to the command
// budget) switches the handheld off and ends the process at once.
TEST_F(WindowOnX, ClosingItDuringALongCommandLeavesNothingRunning) {
    zt::TempDir dir;
    const uint32_t words[] = {
        0xE28F000Cu, // add r0, pc, #12: the path after the code
        0xE28F101Cu, // add r1, pc, #28: the mode after it
        0xEF000000u, // swi: open for writing
        0xEF000003u, // swi: close
        0xEAFFFFFAu, // b back to the first word
    };
    std::string file("PRG\0", 4);
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<char>(w >> (8 * i)));
        }
    }
    file += std::string("/documents/x.tns\0\0\0\0w\0\0\0", 24);
    std::ofstream(dir.path() + "/loop.tns", std::ios::binary) << file;
    std::string id = openWindow(
        {"--store", dir.path() + "/store", "--program", dir.path() + "/loop.tns"}, dir.path());
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdo({"key", "ctrl+q"});
    auto status = sim_->wait(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "zorpa-sim still runs after its window closed";
    EXPECT_EQ(*status, 0);
}

} // namespace
