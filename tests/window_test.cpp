// The desktop window: its recorded scripts, and its driver on a real
// session (its layout and touchpad mapping: window_layout_test.cpp; the
// window itself on an X server: window_x_test.cpp).
#include "fixture.h"
#include "window_pictures.h"

#include "sim/engines/engines.h"
#include "sim/session/options.h"
#include "sim/session/saved_state.h"
#include "sim/cli/options.h"
#include "sim/engines/native_engine.h"
#include "common/png.h"
#include "sim/session/script.h"
#include "sim/session/session.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_files.h"
#include "common/stand_in_program.h"
#include "zorpa_version.h"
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
#include <iterator>
#include <set>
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
    // A program file that does not declare the 240x320 panel.
    sim::Session session(
        configIn(store.path(), sim::Model::CXW, sim::KeypadKind::Clickpad),
        std::make_unique<sim::NativeEngine>(
            "", sim::standInProgramFile("undeclared panel\n", ZORPA_VERSION, false)));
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

// The panel updated at the paths that changed lists what a whole listing
// lists, in the same order: files written, made and removed, in folders
// whose names sort around '/' ("a" and "a.tns"), a folder removed with its
// files, and a change to what is not a file.
TEST(WindowFiles, UpdatedAtTheChangedPathsItListsAsAWholeListing) {
    zt::TempDir dir;
    const std::string root = dir.path();
    sim::FileStore store(root);
    for (const std::string p : {"/documents/a.tns", "/documents/a/x.tns", "/documents/a-b.tns",
                                "/documents/b/c/d.tns", "/documents/ndless/zorpa.cfg.tns"}) {
        ASSERT_TRUE(store.writeAll(p, {'P', 'R', 'G', 0})) << p;
    }
    std::vector<sim::StoreFile> files = sim::listStoreFiles(store, sim::Model::Colour);
    ASSERT_EQ(files.size(), 5u);
    ASSERT_TRUE(store.writeAll("/documents/a/w.tns", {1}));
    ASSERT_TRUE(store.writeAll("/documents/a.tns", {1, 2, 3}));
    ASSERT_TRUE(store.writeAll("/documents/ndless/zorpa.cfg.tns", std::vector<uint8_t>(20, 0)));
    ASSERT_TRUE(store.remove("/documents/b/c/d.tns"));
    ASSERT_TRUE(store.removeDir("/documents/b/c"));
    ASSERT_TRUE(store.makeDir("/documents/e"));
    const std::set<std::string> changed = {
        "/documents/a/w.tns",   "/documents/a.tns", "/documents/ndless/zorpa.cfg.tns",
        "/documents/b/c/d.tns", "/documents/b/c",   "/documents/e",
        "/documents/gone.tns"};
    sim::updateStoreFiles(files, store, sim::Model::Colour, changed);
    const std::vector<sim::StoreFile> whole = sim::listStoreFiles(store, sim::Model::Colour);
    ASSERT_EQ(files.size(), whole.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].path, whole[i].path);
        EXPECT_EQ(files[i].size, whole[i].size) << files[i].path;
        EXPECT_EQ(files[i].what, whole[i].what) << files[i].path;
    }
    // A folder removed with what it held, as Fresh's removals are told.
    ASSERT_TRUE(store.remove("/documents/a/x.tns"));
    ASSERT_TRUE(store.remove("/documents/a/w.tns"));
    ASSERT_TRUE(store.removeDir("/documents/a"));
    sim::updateStoreFiles(files, store, sim::Model::Colour, {"/documents/a"});
    EXPECT_EQ(files.size(), whole.size() - 2);
    EXPECT_EQ(files.size(), sim::listStoreFiles(store, sim::Model::Colour).size());
}

// --record takes FILE.store and FILE.files only from its own earlier
// recording, never lies in the store or holds it, and copies the store only
// through what the store itself accepts: no links, nothing outside.
TEST(WindowRecord, RecordingKeepsToItsOwnFolders) {
    zt::TempDir dir;
    const std::string d = dir.path();
    auto at = [&](const std::string& store, const std::string& record) {
        sim::Options o;
        o.device.storeDir = d + "/" + store;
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
        SCOPED_TRACE(c.o.device.storeDir + " " + c.o.record);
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

// A recording's replay line starts zorpa-sim on the handheld the window ran:
// its options, read back as the command line reads them, are the window's,
// each of them (the state's table compares every one).
TEST(WindowRecord, TheReplayLineGivesEveryOptionOfTheHandheld) {
    sim::Options o;
    o.record = "/tmp/rec.txt";
    sim::DeviceConfig& d = o.device;
    d.model = sim::Model::Grey;
    d.keypad = sim::KeypadKind::Clickpad;
    d.powerOnClock = 0x00141002;
    d.freezeAtMHz = 120;
    d.launcherRevision = 1990;
    d.errors.fromMHz = 110;
    d.errors.every = 5000;
    d.errors.seed = 7;
    d.errors.kind = sim::ErrorKind::WeakCell;
    d.errors.tries = {1, 3};
    const std::string line = sim::replayLine(o, "zorpa-sim");
    const size_t from = line.find(" --headless ") + 12, to = line.find(" --store ");
    ASSERT_LT(from, to) << line;
    std::istringstream words(line.substr(from, to - from));
    std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
    sim::SavedState replayed;
    replayed.device = sim::parseOptions(args).device;
    EXPECT_EQ(sim::stateOptionsRefusal(d, replayed), "") << line;
}
