// The window as a rehearsal bench, through its driver on a real session
// (no display needed): a rehearsal from a store with leftovers, files
// deleted and dropped on the handheld, the log against --trace, and
// recordings that replay, by the line they print, to the same screen and
// store (pause, step and speed: rehearsal_pace_test).
#include "fixture.h"
#include "rehearsal_fixture.h"
#include "scenario.h"

#include "common/png.h"
#include "sim/device/handheld_map.h"
#include "sim/engines/native_engine.h"
#include "sim/session/session.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_files.h"
#include "sim/window/window_record.h"
#include "sim/shared/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace rt;

// The rehearsal as the README tells it, on every model, keypad and engine:
// the threshold is the recipe's (a CPU frequency: on the grey-scale model
// the CPU runs at half of Base, so its threshold is half as high).
struct RehearsalCase {
    sim::Model model;
    sim::KeypadKind keypad;
    const char* engine; // "native" or "arm"
};

void PrintTo(const RehearsalCase& c, std::ostream* out) {
    *out << sim::modelName(c.model) << ", "
         << (c.keypad == sim::KeypadKind::Touchpad ? "touchpad" : "clickpad") << ", " << c.engine;
}

class RehearsalOn : public ::testing::TestWithParam<RehearsalCase> {};

TEST_P(RehearsalOn, FromAStoreWithLeftoversFreshHandheldFirstThenTheSearch) {
    const RehearsalCase c = GetParam();
    zt::EngineChoice engine{"native", 0};
    if (std::string(c.engine) == "arm") {
#ifndef ZORPA_TNS_PATH
        GTEST_SKIP() << "no zorpa.tns in this build";
#endif
        engine = zt::EngineChoice{"arm8", 0x10800008u};
    }
    zt::TempDir store;
    leaveLeftovers(store.path(), c.model);
    sim::DeviceConfig config;
    config.model = c.model;
    config.keypad = c.keypad;
    config.storeDir = store.path();
    config.freezeAtMHz = c.model == sim::Model::Grey ? 102 : 204;
    sim::Session session(config, zt::makeEngineFor(engine));
    sim::WindowDriver driver(session, nullptr, false);
    sim::WindowView before = settled(driver);
    ASSERT_EQ(before.files.size(), 3u); // the program, the startup copy, the state file

    driver.freshHandheld();
    sim::WindowView fresh = settled(driver);
    EXPECT_TRUE(fresh.files.empty());
    EXPECT_EQ(fresh.clock, sim::powerOnClock(c.model));
    EXPECT_EQ(fresh.announcement,
              "fresh handheld: the store is empty, the clock at its power-on word");

    driver.submit(parsed("install /documents/ndless/startup/zorpa.tns"));
    driver.submit(parsed("reset"));
    sim::WindowView frozen = settled(driver);
    EXPECT_EQ(frozen.state, sim::RunState::Frozen);
    EXPECT_EQ(frozen.mhz.base, 204);
    EXPECT_EQ(frozen.announcement, "The handheld froze at Base 204 MHz (word " +
                                       sim::hexWord(frozen.clock) + "): press reset to go on");
    driver.submit(parsed("reset"));
    driver.submit(parsed("reset"));
    sim::WindowView done = settled(driver);
    driver.stop();
    EXPECT_EQ(done.mhz.base, 192);
    EXPECT_EQ(done.announcement,
              "The search settled at Base 192 MHz (word " + sim::hexWord(done.clock) + ")");
    EXPECT_TRUE(logHas(done, "Reset detected during the search"));
    // The files as the search left them, the state file as its record.
    ASSERT_EQ(done.files.size(), 2u);
    EXPECT_EQ(done.files[0].path, STARTUP_PROGRAM);
    EXPECT_EQ(done.files[0].what, "startup program");
    EXPECT_EQ(done.files[1].path, STATE_FILE);
    EXPECT_EQ(done.files[1].size, 20u);
    EXPECT_EQ(done.files[1].what.rfind(
                  "state file: phase idle, word " + sim::hexWord(done.clock) + " (Base 192", 0),
              0u)
        << done.files[1].what;
}

std::vector<RehearsalCase> rehearsalCases() {
    std::vector<RehearsalCase> out;
    for (sim::Model m : {sim::Model::Colour, sim::Model::Grey, sim::Model::CM}) {
        for (sim::KeypadKind k : {sim::KeypadKind::Touchpad, sim::KeypadKind::Clickpad}) {
            for (const char* e : {"native", "arm"}) {
                out.push_back({m, k, e});
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryHandheld, RehearsalOn, ::testing::ValuesIn(rehearsalCases()),
                         [](const auto& info) {
                             const RehearsalCase& c = info.param;
                             return sim::modelName(c.model) +
                                    (c.keypad == sim::KeypadKind::Touchpad ? "_touchpad"
                                                                           : "_clickpad") +
                                    "_" + c.engine;
                         });

TEST(Rehearsal, DeletedFilesLeaveTheListAndAreTold) {
    zt::TempDir store;
    leaveLeftovers(store.path());
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    std::ostringstream script;
    sim::WindowDriver driver(session, &script, false);
    driver.removeFile(STATE_FILE);
    driver.removeFile("/documents/ndless/no-such-file.tns");
    sim::WindowView v = settled(driver);
    driver.stop();
    ASSERT_EQ(v.files.size(), 2u);
    for (const auto& f : v.files) {
        EXPECT_NE(f.path, STATE_FILE);
    }
    EXPECT_TRUE(logHas(v, "file removed: /documents/ndless/zorpa.cfg.tns"));
    EXPECT_EQ(v.note, "remove: \"/documents/ndless/no-such-file.tns\": no such file or folder");
    // The removal replays as a script's; the one that failed is not recorded.
    EXPECT_EQ(script.str(), "remove /documents/ndless/zorpa.cfg.tns\n");
}

// A change made by hand to a name with a line break is written as the
// command that reads back as the same change (the break spelled \x0a).
TEST(Rehearsal, ChangesToOddNamesAreReplayedAsTheyWere) {
    zt::TempDir store;
    const std::string odd = "/documents/a\nb.tns";
    fs::create_directories(store.path() + "/documents");
    std::ofstream(store.path() + odd) << "x";
    ASSERT_TRUE(fs::exists(store.path() + odd));
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    std::ostringstream script;
    sim::WindowDriver driver(session, &script, false);
    driver.removeFile(odd);
    settled(driver);
    driver.stop();
    EXPECT_FALSE(fs::exists(store.path() + odd));
    EXPECT_EQ(script.str(), "remove \"/documents/a\\x0ab.tns\"\n");
    std::istringstream in(script.str());
    auto back = sim::parseScript(in, "t");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].file, odd);
}

TEST(Rehearsal, DroppedFilesGoWhereTheyAreDropped) {
    zt::TempDir dir;
    const std::string program = dir.path() + "/mine.tns", other = dir.path() + "/notes.txt";
    {
        sim::NativeEngine engine;
        auto bytes = engine.programFile();
        std::ofstream(program, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        std::ofstream(other) << "not a program";
    }
    struct Case {
        std::string file;
        bool intoStartup;
        std::string target; // empty: refused
    };
    const Case cases[] = {
        {program, false, "/documents/ndless/mine.tns"},
        {program, true, "/documents/ndless/startup/mine.tns"},
        {other, false, ""},
        {dir.path() + "/missing.tns", true, ""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(sim::dropTargetFor(c.file, c.intoStartup, &why), c.target) << c.file;
        EXPECT_EQ(why.empty(), !c.target.empty()) << why;
    }
    // A FIFO named .tns is refused at once: the window's event loop asks,
    // and must never wait for a writer that may not come.
    const std::string fifo = dir.path() + "/pipe.tns";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto asked = std::async(std::launch::async, [&] {
        std::string why;
        return std::make_pair(sim::dropTargetFor(fifo, false, &why), why);
    });
    if (asked.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::ofstream(fifo) << "PRG"; // a writer, so that the test can end
        FAIL() << "dropping a FIFO blocked";
    }
    auto [target, why] = asked.get();
    EXPECT_EQ(target, "");
    EXPECT_NE(why.find("pipe.tns"), std::string::npos) << why;
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;

    sim::DeviceConfig config;
    config.storeDir = dir.path() + "/store";
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    std::ostringstream script;
    sim::WindowDriver driver(session, &script, false);
    driver.copyIn(program, "/documents/ndless/startup/mine.tns");
    sim::WindowView v = settled(driver);
    driver.stop();
    ASSERT_EQ(v.files.size(), 1u);
    EXPECT_EQ(v.files[0].what, "startup program");
    EXPECT_TRUE(logHas(v, "file copied in: /documents/ndless/startup/mine.tns"));
    EXPECT_EQ(v.announcement, "In the startup folder: mine.tns runs at every power-on (F5 resets)");
    // The program itself replays as an install into the same place.
    EXPECT_EQ(script.str(), "install /documents/ndless/startup/mine.tns\n");
}

// A held Var writes the state file in every poll cycle: the log holds the
// run of identical writes as one line with its count.
TEST(WindowLog, FoldsIdenticalConsecutiveLines) {
    zt::TempDir dir;
    sim::DeviceConfig config;
    config.storeDir = dir.path() + "/store";
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    for (const char* line : {"launch", "hold var", "run", "release var", "run"}) {
        driver.submit(parsed(line));
    }
    sim::WindowView v = settled(driver);
    driver.stop();
    int writes = 0;
    for (const auto& t : v.log) {
        if (t.text.rfind("file written:", 0) == 0) {
            ++writes;
            EXPECT_GT(t.count, 1) << sim::toldLine(t);
        }
    }
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(logHas(v, "file written x")) << ::testing::PrintToString(logTexts(v));
}

TEST(Rehearsal, TheWindowsLogIsTheTrace) {
    zt::TempDir dir;
    const std::string steps =
        "install /documents/ndless/startup/zorpa.tns\npower-on\nreset\nreset\n";
    sim::DeviceConfig config;
    config.storeDir = dir.path() + "/window";
    config.freezeAtMHz = 204;
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    std::istringstream in(steps);
    for (const auto& c : sim::parseScript(in, "steps")) {
        driver.submit(c);
    }
    sim::WindowView v = settled(driver);
    driver.stop();

    std::ofstream(dir.path() + "/steps.txt") << steps;
    auto trace =
        shell("'" + std::string(ZORPA_SIM_PATH) + "' --headless --freeze-at 204 --store '" +
              dir.path() + "/headless' --trace '" + dir.path() + "/steps.txt'");
    ASSERT_TRUE(trace.has_value());
    std::vector<std::string> lines;
    std::istringstream t(*trace);
    for (std::string line; std::getline(t, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(logTexts(v), lines);
}

// A recording made on a store with leftovers replays, by the line its
// header gives, to the window's last screen and store: keys and resets, and
// files removed and dropped by hand ("delete PATH", "drop PATH": a second
// program file, not the program itself, dropped there). The recording lives
// in a folder whose name needs quoting, and the dropped file is gone from
// where it was by the time the line is pasted.
TEST(Rehearsal, RecordingsReplayByTheirOwnLineToTheSameScreenAndStore) {
    const std::string second = "/documents/ndless/startup/second.tns";
    const std::vector<std::vector<std::string>> sessions = {
        {"launch", "press shift", "press right", "press enter", "press var"},
        {"launch", "fresh", "install /documents/ndless/startup/zorpa.tns", "reset", "reset",
         "reset"},
        {"launch", "delete " + std::string(STATE_FILE), "drop " + second, "reset", "reset",
         "reset"},
        {"drop /documents/ndless/startup/first.tns", "fresh", "drop " + second,
         "install /documents/ndless/startup/zorpa.tns", "reset", "reset", "reset"},
    };
    for (const auto& steps : sessions) {
        zt::TempDir dir;
        SCOPED_TRACE(steps[1]);
        const std::string dropped = dir.path() + "/elsewhere/second.tns";
        fs::create_directories(dir.path() + "/elsewhere");
        fs::create_directories(dir.path() + "/my rec #1");
        {
            sim::NativeEngine engine;
            auto bytes = engine.programFile();
            bytes.push_back('2'); // a program file of its own
            std::ofstream(dropped, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<long>(bytes.size()));
        }
        sim::Options o;
        o.device.storeDir = dir.path() + "/store";
        o.record = dir.path() + "/my rec #1/session.txt";
        o.device.freezeAtMHz = 204;
        leaveLeftovers(o.device.storeDir);
        sim::Recording recording(o, ZORPA_SIM_PATH);
        sim::WindowView last;
        std::vector<uint8_t> frame;
        {
            sim::Session session(o.device, std::make_unique<sim::NativeEngine>());
            sim::WindowDriver driver(session, &recording.script(), false);
            driver.setRestartRecording([&recording] { recording.restart(); });
            driver.setKeepCopy(
                [&recording](const std::string& name, const std::vector<uint8_t>& bytes) {
                    return recording.keep(name, bytes);
                });
            for (const auto& s : steps) {
                if (s == "fresh") {
                    driver.freshHandheld();
                } else if (s.rfind("delete ", 0) == 0) {
                    driver.removeFile(s.substr(7));
                } else if (s.rfind("drop ", 0) == 0) {
                    driver.copyIn(dropped, s.substr(5));
                } else {
                    driver.submit(parsed(s));
                }
            }
            last = settled(driver);
            driver.stop();
        }
        recording.script().flush();
        fs::remove(dropped);
        // Beside the recording, a copy of each file dropped since it last
        // started over (Fresh takes the earlier ones with it).
        size_t drops = 0;
        for (const auto& s : steps) {
            drops = s == "fresh" ? 0 : drops + (s.rfind("drop ", 0) == 0 ? 1 : 0);
        }
        const std::string kept = o.record + ".files";
        EXPECT_EQ(fs::exists(kept) ? filesOf(kept).size() : 0u, drops);
        std::ifstream in(o.record);
        std::string header, replay;
        std::getline(in, header);
        std::getline(in, header);
        std::getline(in, replay);
        ASSERT_EQ(replay.rfind("#   rm -rf ", 0), 0u) << replay;
        const std::string shot = dir.path() + "/replayed.png";
        ASSERT_TRUE(shell(replay.substr(4) + " --screenshot '" + shot + "'").has_value()) << replay;
        auto replayed = sim::readPng(shot);
        auto shown = sim::frameToImage(last.frame.data(), last.frame.size());
        ASSERT_TRUE(replayed && shown);
        EXPECT_EQ(replayed->pixels, shown->pixels);
        EXPECT_EQ(filesOf(o.record + ".replay"), filesOf(o.device.storeDir));
        // Pasted twice, the line gives the same again.
        ASSERT_TRUE(shell(replay.substr(4)).has_value());
        EXPECT_EQ(filesOf(o.record + ".replay"), filesOf(o.device.storeDir));
    }
}

} // namespace
