// The window itself on an X server of its own (Xvfb), driven with real key
// and mouse events through xdotool and compared with headless runs of the
// same steps.
#include "fixture.h"
#include "window_pictures.h"

#include "common/png.h"
#include "sim/session/script.h"
#include "sim/window/window_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zt::frameImage;
using zt::lcdPart;
using zt::samePicture;

// ---- The window on an X server ----

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// A child process of this test; killed (by its own id) if still running
// when the object goes.
class Child {
  public:
    // Starts `argv` in `dir` (empty: here) with DISPLAY set when given;
    // the child's standard output goes to `out` when it is not -1, its
    // standard error nowhere when `quiet`.
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& display,
          int out = -1, bool quiet = false,
          const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                _exit(127);
            }
            if (!display.empty()) {
                setenv("DISPLAY", display.c_str(), 1);
            }
            for (const auto& e : env) {
                setenv(e.first.c_str(), e.second.c_str(), 1);
            }
            if (out != -1) {
                dup2(out, 1);
            }
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            if (quiet) {
                dup2(null, 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status, or nothing if the child has not ended in time.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Runs a program to its end; its standard output, or nothing if it failed.
std::optional<std::string> runFor(const std::vector<std::string>& argv, const std::string& display,
                                  bool quiet = false) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    std::string out;
    {
        Child child(argv, "", display, fds[1], quiet);
        close(fds[1]);
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        auto status = child.wait(std::chrono::seconds(60));
        if (!status || *status != 0) {
            return std::nullopt;
        }
    }
    return out;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// An X server of the test's own, kept from resetting when its last client
// goes (a client connecting during a reset is refused). Its display number comes from the test's
// process id and the servers it has started, so that no number is met again
// soon, by this process or one beside it; a number in use is skipped.
class XServer {
  public:
    explicit XServer(const std::string& xdotool) {
        static int started = 0;
        std::string xvfb = findProgram("Xvfb");
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
            std::string display = ":" + std::to_string(200 + (getpid() * 7 + started++) % 5000);
            auto server = std::make_unique<Child>(
                std::vector<std::string>{xvfb, display, "-screen", "0", "1280x1024x24", "-noreset",
                                         "-nolisten", "tcp"},
                "", "", -1, true);
            bool up = waitFor(
                [&] {
                    return server->wait(std::chrono::milliseconds(0)).has_value() ||
                           runFor({xdotool, "getdisplaygeometry"}, display, true).has_value();
                },
                std::chrono::seconds(20));
            // Ours only if it is still running once a client got through.
            if (up && !server->wait(std::chrono::milliseconds(0)).has_value()) {
                display_ = display;
                server_ = std::move(server);
            }
        }
    }
    const std::string& display() const { return display_; }
    // Ends the server, as a display that goes away.
    void end() { server_.reset(); }

  private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

class WindowOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        xdotool_ = findProgram("xdotool");
        if (findProgram("Xvfb").empty() || xdotool_.empty()) {
            GTEST_SKIP() << "the window test needs Xvfb and xdotool (Debian packages xvfb, "
                            "xdotool); skipped";
        }
        x_ = std::make_unique<XServer>(xdotool_);
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    }

    // xdotool with these arguments; its output.
    std::string xdo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{xdotool_};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = runFor(argv, x_->display());
        EXPECT_TRUE(out.has_value()) << "xdotool " << args[0] << " failed";
        return out.value_or("");
    }

    // Starts zorpa-sim's window in `dir` and waits until it is on screen and
    // has the keyboard. Returns the window's id.
    // `env` is set for it; with `shotsHere` false no --shots is given.
    std::string openWindow(const std::vector<std::string>& options, const std::string& dir,
                           std::vector<std::pair<std::string, std::string>> env = {},
                           bool shotsHere = true) {
        std::vector<std::string> argv{ZORPA_SIM_PATH};
        if (shotsHere) {
            argv.insert(argv.end(), {"--shots", dir});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        // SDL's system libraries (D-Bus, and modules it loads and unloads
        // again) keep some memory to the end, which the sanitizer build would
        // count as the window's leaks; the driver and the picture are
        // leak-checked in this process by the tests above.
        env.emplace_back("ASAN_OPTIONS", "allocator_may_return_null=1");
        // A window made far larger than it asked (32767x32767) has SDL ask
        // for a surface whose size overflows: the C library's allocator
        // answers null, which SDL takes as no surface, where the sanitizer's
        // would end the process; in the sanitizer build it answers as the
        // C library's does.
        sim_ = std::make_unique<Child>(argv, dir, x_->display(), -1, false, env);
        // A window found while it is still being set up may be gone again
        // when it is given the keyboard (BadWindow on a loaded machine): it
        // counts as open once it has taken the focus.
        std::string id;
        bool shown = waitFor(
            [&] {
                id.clear();
                auto out = runFor({xdotool_, "search", "--onlyvisible", "--name", "^zorpa-sim"},
                                  x_->display(), true);
                if (out && !out->empty()) {
                    std::string found = out->substr(0, out->find('\n'));
                    if (runFor({xdotool_, "windowfocus", "--sync", found}, x_->display(), true)) {
                        id = found;
                    }
                }
                return !id.empty() || sim_->wait(std::chrono::milliseconds(0)).has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(shown && !id.empty()) << "the window did not open";
        return id;
    }

    // Waits for the window's screenshot file and reads it.
    sim::RgbImage screenshot(const std::string& file) {
        EXPECT_TRUE(
            waitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(60)))
            << file << " did not appear";
        std::string error;
        auto image = sim::readPng(file, &error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(sim::RgbImage{});
    }

    // Quits the window with its key and expects a clean end.
    void quit() {
        xdo({"key", "ctrl+q"});
        auto status = sim_->wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "zorpa-sim did not end";
        EXPECT_EQ(*status, 0);
    }

    // zorpa-sim without a window, on a script; returns its final screen.
    sim::RgbImage headless(const std::string& script, const std::vector<std::string>& options,
                           const std::string& dir) {
        std::string scriptFile = dir + "/headless.txt", shot = dir + "/headless.png";
        std::ofstream(scriptFile) << script;
        std::vector<std::string> argv{ZORPA_SIM_PATH, "--headless", "--screenshot", shot};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(scriptFile);
        EXPECT_TRUE(runFor(argv, "").has_value()) << "headless run failed:\n" << script;
        std::string error;
        auto image = sim::readPng(shot, &error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(sim::RgbImage{});
    }

    std::string xdotool_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> sim_;
};

std::vector<std::string> commandLines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (const auto& c : sim::parseScript(in, file)) {
        out.push_back(sim::commandText(c));
    }
    return out;
}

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
    xdo({"key", "--delay", "60", "ctrl+n", "ctrl+n", "F3", "F5", "F5", "F5", "F12"});
    sim::RgbImage done = screenshot(dir.path() + "/zorpa-window-001.png");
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
