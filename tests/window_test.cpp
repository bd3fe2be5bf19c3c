// The desktop window: its recorded scripts, its layout and touchpad
// mapping, its driver on a real session, and the window itself on an X
// server of its own (Xvfb), driven with real key and mouse events through
// xdotool and compared with headless runs of the same steps.
#include "fixture.h"

#include "sim/engines/native_engine.h"
#include "common/png.h"
#include "sim/cli/script.h"
#include "sim/engines/session.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_picture.h"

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
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sim::Command;
using sim::Key;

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
                std::vector<sim::Rect> parts{l.text, l.launchButton, l.installButton, l.resetButton,
                                             l.shotButton};
                if (touchpad) {
                    parts.push_back(l.pad);
                }
                for (size_t i = 0; i < parts.size(); ++i) {
                    const sim::Rect& a = parts[i];
                    if (t.w >= sim::minimumWindowSize().first) {
                        EXPECT_TRUE(a.x >= 0 && a.x + a.w <= t.w) << "part " << i;
                    }
                    EXPECT_GE(a.y, l.strip.y);
                    EXPECT_LE(a.y + a.h, l.strip.y + l.strip.h);
                    for (size_t j = i + 1; j < parts.size(); ++j) {
                        const sim::Rect& b = parts[j];
                        bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y ||
                                     b.y + b.h <= a.y;
                        EXPECT_TRUE(apart) << "parts " << i << " and " << j;
                    }
                }
            }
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

// The LCD part of a window picture, one sample per handheld pixel, after
// checking that every window pixel of a handheld pixel is the same.
sim::RgbImage lcdPart(const sim::RgbImage& window, const sim::WindowLayout& l) {
    sim::RgbImage out = sim::makeImage(320, 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* first = window.at(l.lcd.x + x * l.scale, l.lcd.y + y * l.scale);
            for (int dy = 0; dy < l.scale; ++dy) {
                for (int dx = 0; dx < l.scale; ++dx) {
                    const uint8_t* p =
                        window.at(l.lcd.x + x * l.scale + dx, l.lcd.y + y * l.scale + dy);
                    if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) {
                        ADD_FAILURE() << "LCD pixel " << x << "," << y << " is not one colour";
                        return out;
                    }
                }
            }
            std::copy(first, first + 3, out.at(x, y));
        }
    }
    return out;
}

// Compares two pictures; says where the first difference is.
::testing::AssertionResult samePicture(const sim::RgbImage& a, const sim::RgbImage& b) {
    if (a.width != b.width || a.height != b.height) {
        return ::testing::AssertionFailure()
               << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) {
                return ::testing::AssertionFailure() << "pixels differ first at " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

sim::RgbImage frameImage(const std::vector<uint8_t>& frame) {
    auto image = sim::frameToImage(frame.data(), frame.size());
    EXPECT_TRUE(image.has_value());
    return image ? *image : sim::RgbImage{};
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
    std::string openWindow(const std::vector<std::string>& options, const std::string& dir) {
        std::vector<std::string> argv{ZORPA_SIM_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        // SDL's system libraries (D-Bus, and modules it loads and unloads
        // again) keep some memory to the end, which the sanitizer build would
        // count as the window's leaks; the driver and the picture are
        // leak-checked in this process by the tests above.
        sim_ = std::make_unique<Child>(
            argv, dir, x_->display(), -1, false,
            std::vector<std::pair<std::string, std::string>>{{"LSAN_OPTIONS", "detect_leaks=0"}});
        std::string id;
        bool shown = waitFor(
            [&] {
                auto out = runFor({xdotool_, "search", "--onlyvisible", "--name", "^zorpa-sim"},
                                  x_->display());
                if (out && !out->empty()) {
                    id = out->substr(0, out->find('\n'));
                }
                return !id.empty() || sim_->wait(std::chrono::milliseconds(0)).has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(shown && !id.empty()) << "the window did not open";
        if (!id.empty()) {
            xdo({"windowfocus", "--sync", id});
        }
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
    xdo({"windowsize", "--sync", id, "1000", "900"});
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
    ASSERT_EQ(larger.width, 1000);
    ASSERT_EQ(larger.height, 900);
    sim::WindowLayout large = sim::layoutFor(1000, 900, true);
    EXPECT_EQ(large.scale, 3);
    EXPECT_EQ(large.lcd.x, (1000 - 960) / 2);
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

} // namespace
