// Saved states in the window's driver and in version 2 files: a state saved
// while the handheld is paused inside a command loads held at that very
// screen, on every engine, and goes on to the same end; a load replaces
// the handheld in place, or is refused with one line leaving the store as
// it was; a copy's bytes travel in the state, so its host file may go.
#include "rehearsal_fixture.h"
#include "scenario.h"
#include "sim/session/report.h"
#include "sim/session/saved_state.h"
#include "sim/window/window_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace {

using zt::EngineChoice;
using zt::Sim;

// What the window shows of a handheld, as a test compares it.
struct Shown {
    sim::FrameSnapshot screen;
    int frames = 0, boots = 0, freezes = 0;
    uint32_t clock = 0;
    sim::RunState state = sim::RunState::Off;
    std::map<std::string, std::string> files;
};

Shown shownBy(const sim::WindowView& v, const std::string& store) {
    Shown s{v.frame, v.frames, v.boots, v.freezes, v.clock, v.state, {}};
    for (const auto& e : sim::storeContents(store)) {
        if (!e.folder) {
            s.files[e.path] = std::string(e.bytes.begin(), e.bytes.end());
        }
    }
    return s;
}

void expectSame(const Shown& a, const Shown& b) {
    EXPECT_TRUE(a.screen == b.screen) << "the screens differ";
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.boots, b.boots);
    EXPECT_EQ(a.freezes, b.freezes);
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.files, b.files);
}

bool noteStarts(const sim::WindowView& v, const std::string& start) {
    return v.note.rfind(start, 0) == 0;
}

class SavedStateHeldOn : public ::testing::TestWithParam<EngineChoice> {};

// The startup copy installed, the handheld paused and reset, held at the
// search's `frames`-th frame, and its state saved to `state` there.
void saveHeldSearch(sim::WindowDriver& driver, int frames, const std::string& state) {
    driver.setSpeed(sim::Speed::Fastest);
    driver.submit(rt::parsed("install /documents/ndless/startup/zorpa.tns"));
    rt::settled(driver);
    driver.setPaused(true);
    driver.submit(rt::parsed("reset"));
    for (int frame = 1; frame <= frames; ++frame) {
        if (frame > 1) {
            driver.step();
        }
        ASSERT_TRUE(
            rt::waitFor(driver, [frame](const sim::WindowView& v) { return v.frames == frame; }));
    }
    driver.saveState(state);
    ASSERT_TRUE(rt::waitFor(
        driver, [](const sim::WindowView& v) { return noteStarts(v, "state saved to "); }));
}

// The search held paused three frames into the reset that starts it: the
// state saved there loads, in a window whose handheld had run other
// commands, held at that frame with the same screen, counts and store; let
// go, both reach the same freeze.
TEST_P(SavedStateHeldOn, AStateSavedPausedInsideACommandLoadsHeldAtThatFrame) {
    zt::TempDir files;
    const std::string state = files.path() + "/held.state";
    Sim original(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    const std::string store = original.dev().store().root();
    Shown held, end;
    {
        sim::WindowDriver driver(original.session(), nullptr, false);
        ASSERT_NO_FATAL_FAILURE(saveHeldSearch(driver, 3, state));
        sim::WindowView at = driver.view();
        EXPECT_TRUE(at.busy && at.paused) << "saved only after the command";
        EXPECT_NE(at.note.find("held at screen"), std::string::npos) << at.note;
        held = shownBy(at, store);
        driver.setPaused(false);
        end = shownBy(rt::settled(driver), store);
        driver.stop();
    }
    ASSERT_EQ(end.state, sim::RunState::Frozen);
    EXPECT_GT(sim::readStateFile(state).pausedAt, 0u);

    Sim loaded(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    const std::string loadedStore = loaded.dev().store().root();
    sim::WindowDriver driver(loaded.session(), nullptr, false);
    driver.setSpeed(sim::Speed::Fastest);
    driver.submit(rt::parsed("launch")); // a handheld used before: replaced whole
    driver.submit(rt::parsed("press var"));
    rt::settled(driver);
    driver.loadState(state);
    ASSERT_TRUE(rt::waitFor(
        driver, [](const sim::WindowView& v) { return noteStarts(v, "state loaded from "); }));
    sim::WindowView at = driver.view();
    EXPECT_TRUE(at.busy && at.paused);
    expectSame(shownBy(at, loadedStore), held);
    driver.setPaused(false);
    expectSame(shownBy(rt::settled(driver), loadedStore), end);
    driver.stop();
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, SavedStateHeldOn, ::testing::ValuesIn(zt::allEngines()),
                         [](const auto& info) { return info.param.name; });

// Fresh makes the handheld a new one, as a loaded state's replay does: with
// silent errors and a freeze model, a search that settles below the errors,
// Fresh and a second search save a state that replays to the second
// search's very end (the same flips in the same tries, the same counts).
TEST(SavedStateFresh, AStateSavedAfterFreshReplaysToTheSameEnd) {
    zt::TempDir files;
    const std::string state = files.path() + "/fresh.state";
    sim::DeviceConfig c;
    c.model = sim::Model::Colour;
    c.keypad = sim::KeypadKind::Touchpad;
    c.freezeAtMHz = 204;
    c.errors.fromMHz = 186;
    Sim handheld(EngineChoice{"native", 0}, c);
    const std::string store = handheld.dev().store().root();
    sim::WindowDriver driver(handheld.session(), nullptr, false);
    driver.setSpeed(sim::Speed::Fastest);
    auto search = [&driver] {
        driver.submit(rt::parsed("install /documents/ndless/startup/zorpa.tns"));
        driver.submit(rt::parsed("reset"));
        return rt::settled(driver);
    };
    ASSERT_EQ(search().state, sim::RunState::Returned); // settled below the errors
    driver.freshHandheld();
    ASSERT_TRUE(rt::waitFor(
        driver, [](const sim::WindowView& v) { return noteStarts(v, "fresh handheld: "); }));
    // Every bit flipped since the handheld was made, with its try.
    auto flips = [&handheld] {
        std::vector<std::array<int64_t, 3>> out;
        for (const auto& f : handheld.dev().bitFlips()) {
            out.push_back({f.offset, f.bit, f.attempt});
        }
        return out;
    };
    const Shown end = shownBy(search(), store);
    ASSERT_EQ(end.state, sim::RunState::Returned);
    const auto endFlips = flips();
    ASSERT_FALSE(endFlips.empty());
    driver.saveState(state);
    ASSERT_TRUE(rt::waitFor(
        driver, [](const sim::WindowView& v) { return noteStarts(v, "state saved to "); }));

    driver.loadState(state);
    ASSERT_TRUE(rt::waitFor(
        driver, [](const sim::WindowView& v) { return noteStarts(v, "state loaded from "); }));
    expectSame(shownBy(rt::settled(driver), store), end);
    EXPECT_EQ(flips(), endFlips);
    driver.stop();
}

// A script's load-state of a state held inside its last command runs that
// command to its end (a script has no paused handheld): the end the window's
// session reached when let go.
TEST(SavedStateHeld, AScriptRunsTheHeldCommandToItsEnd) {
    zt::TempDir files;
    const std::string state = files.path() + "/held.state";
    Sim original({"native", 0}, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    {
        sim::WindowDriver driver(original.session(), nullptr, false);
        ASSERT_NO_FATAL_FAILURE(saveHeldSearch(driver, 2, state));
        driver.setPaused(false);
        rt::settled(driver);
        driver.stop();
    }
    Sim loaded({"native", 0}, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    loaded.run("load-state \"" + state + "\"\n");
    EXPECT_EQ(sim::summaryJson(loaded.dev()), sim::summaryJson(original.dev()));
}

// A load the window cannot do is refused in one line before the store is
// touched: a damaged file, and a state of another model (whose store is
// another folder) or with other options than the window's.
TEST(SavedStateHeld, ARefusedLoadLeavesTheStoreAndSaysWhyInOneLine) {
    zt::TempDir files;
    const std::string grey = files.path() + "/grey.state", damaged = files.path() + "/bad.state";
    Sim other({"native", 0}, sim::Model::Grey, sim::KeypadKind::Touchpad, 204);
    other.run("launch\nsave-state \"" + grey + "\"\n");
    std::ofstream(damaged) << "zorpa-state 2\nmodel colour\nfile /etc/passwd 1 41\nend\n";
    // Past the reader's lines, states that fail only when they are put in
    // place or run: the whole is checked before the store is emptied.
    const std::string base = files.path() + "/base.state";
    Sim colour({"native", 0}, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    colour.run("save-state \"" + base + "\"\n");
    std::ifstream in(base);
    std::string options((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    options.resize(options.rfind("end\n"));
    const std::string notCommand = files.path() + "/command.state",
                      underFile = files.path() + "/under.state",
                      samePath = files.path() + "/same.state";
    std::ofstream(notCommand) << options << "file /documents/a.tns 1 41\nline format c:\nend\n";
    std::ofstream(underFile) << options
                             << "file /documents/a.tns 1 41\ndir /documents/a.tns/b\nend\n";
    std::ofstream(samePath) << options
                            << "file /documents/a.tns 1 41\nfile /documents/a.tns 1 42\nend\n";
    struct Case {
        const char* name;
        std::string file;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"another model", grey, "--model grey"},
        {"damaged", damaged, "below /documents/"},
        {"missing", files.path() + "/none.state", "not a readable file"},
        {"a line that is not a command", notCommand, "unknown command"},
        {"a folder inside a file", underFile, "inside the file"},
        {"a path twice", samePath, "named twice"},
    };
    Sim sim({"native", 0}, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    sim.writeFile("/documents/mine.tns", {1, 2, 3});
    sim::WindowDriver driver(sim.session(), nullptr, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.setNote("");
        driver.loadState(c.file);
        sim::WindowView v = rt::settled(driver);
        EXPECT_NE(v.note.find(c.told), std::string::npos) << v.note;
        EXPECT_EQ(v.note.find('\n'), std::string::npos) << v.note;
        EXPECT_EQ(v.files.size(), 1u);
        EXPECT_EQ(*sim.file("/documents/mine.tns"), (std::vector<uint8_t>{1, 2, 3}));
    }
    driver.stop();
}

// F10 pressed again and again while a command runs: the saves wait for it,
// and each gets a file of its own (none replaces another), after the files
// already there.
TEST(SavedStateHeld, EverySaveDuringACommandGetsItsOwnFile) {
    zt::TempDir files;
    const std::string dir = files.path();
    std::ofstream(dir + "/zorpa-state-2.txt") << "someone's";
    Sim sim({"native", 0}, sim::Model::Colour);
    sim::WindowDriver driver(sim.session(), nullptr, false);
    driver.submit(rt::parsed("launch"));
    driver.submit(rt::parsed("press up 40"));
    std::vector<std::string> given;
    for (int i = 0; i < 3; ++i) {
        given.push_back(driver.saveStateInFolder(dir));
    }
    rt::settled(driver);
    driver.stop();
    EXPECT_EQ(given,
              (std::vector<std::string>{dir + "/zorpa-state-1.txt", dir + "/zorpa-state-3.txt",
                                        dir + "/zorpa-state-4.txt"}));
    for (const auto& f : given) {
        EXPECT_TRUE(sim::isStateFile(f)) << f;
    }
    std::ifstream kept(dir + "/zorpa-state-2.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's");
}

// A copied file's bytes are in the state: loaded after its host file is
// gone, the copy is back with the bytes it had; saved again, the state
// still carries them.
TEST(SavedStateCopies, ACopyReplaysItsBytesWithoutItsHostFile) {
    zt::TempDir files;
    const std::string host = files.path() + "/notes.tns", state = files.path() + "/s.state",
                      again = files.path() + "/again.state";
    const std::vector<uint8_t> bytes{0, 1, 2, 0xff, '\n', 'x'};
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    Sim original({"native", 0}, sim::Model::Colour);
    original.run("copy \"" + host + "\" /documents/notes.tns\nsave-state \"" + state + "\"\n");
    std::filesystem::remove(host);

    Sim loaded({"native", 0}, sim::Model::Colour);
    loaded.run("load-state \"" + state + "\"\nsave-state \"" + again + "\"\n");
    EXPECT_EQ(*loaded.file("/documents/notes.tns"), bytes);
    Sim third({"native", 0}, sim::Model::Colour);
    third.run("load-state \"" + again + "\"\n");
    EXPECT_EQ(*third.file("/documents/notes.tns"), bytes);
}

// The window's dropped file is recorded with its bytes as well.
TEST(SavedStateCopies, AFileDroppedOnTheWindowIsInTheStateWithItsBytes) {
    zt::TempDir files;
    const std::string host = files.path() + "/dropped.tns", state = files.path() + "/s.state";
    std::ofstream(host) << "dropped";
    Sim original({"native", 0}, sim::Model::Colour);
    {
        sim::WindowDriver driver(original.session(), nullptr, false);
        driver.copyIn(host, "/documents/dropped.tns");
        driver.saveState(state);
        rt::settled(driver);
        driver.stop();
    }
    std::filesystem::remove(host);
    Sim loaded({"native", 0}, sim::Model::Colour);
    loaded.run("load-state \"" + state + "\"\n");
    EXPECT_EQ(*loaded.file("/documents/dropped.tns"),
              (std::vector<uint8_t>{'d', 'r', 'o', 'p', 'p', 'e', 'd'}));
}

// Changes made by hand are kept as the same commands from a script are: a
// removal, a dropped file and a dropped copy of the program, made before any
// command ran, save a state byte for byte the script's, which loads to the
// store the window left, on every engine (each with its own program file).
class SavedStateByHandOn : public ::testing::TestWithParam<EngineChoice> {};

TEST_P(SavedStateByHandOn, ChangesMadeByHandAreKeptAsAScriptKeepsThem) {
    zt::TempDir files;
    const std::string notes = files.path() + "/notes.tns", program = files.path() + "/zorpa.tns",
                      byHand = files.path() + "/hand.state",
                      byScript = files.path() + "/script.state";
    std::ofstream(notes) << "notes";
    Sim window(GetParam(), sim::Model::Colour);
    const std::vector<uint8_t> own = window.programFile();
    std::ofstream(program, std::ios::binary)
        .write(reinterpret_cast<const char*>(own.data()), static_cast<long>(own.size()));
    window.writeFile("/documents/old.tns", {1, 2, 3});
    {
        sim::WindowDriver driver(window.session(), nullptr, false);
        driver.removeFile("/documents/old.tns");
        driver.copyIn(notes, "/documents/notes.tns");
        driver.copyIn(program, "/documents/ndless/startup/zorpa.tns");
        driver.saveState(byHand);
        rt::settled(driver);
        driver.stop();
    }
    Sim script(GetParam(), sim::Model::Colour);
    script.writeFile("/documents/old.tns", {1, 2, 3});
    script.run("remove /documents/old.tns\ncopy \"" + notes +
               "\" /documents/notes.tns\ninstall /documents/ndless/startup/zorpa.tns\n"
               "save-state \"" +
               byScript + "\"\n");
    auto text = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(byHand), text(byScript));

    Sim loaded(GetParam(), sim::Model::Colour);
    loaded.run("load-state \"" + byHand + "\"\n");
    EXPECT_EQ(rt::filesOf(loaded.dev().store().root()), rt::filesOf(window.dev().store().root()));
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, SavedStateByHandOn, ::testing::ValuesIn(zt::allEngines()),
                         [](const auto& info) { return info.param.name; });

// A version 1 state (no bytes after its copy lines) still loads: its copy
// reads the host file, as it did when it was written.
TEST(SavedStateCopies, AVersionOneStateStillReadsItsCopiesHostFile) {
    zt::TempDir files;
    const std::string host = files.path() + "/v1.tns", state = files.path() + "/v1.state";
    std::ofstream(host) << "v1";
    Sim loaded({"native", 0}, sim::Model::Colour);
    // The options as version 1 wrote them: the lines before the store's.
    sim::writeStateFile(state, sim::stateOf(loaded.session()));
    std::ifstream in(state);
    std::string text = "zorpa-state 1\n", line;
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind("dir ", 0) != 0) {
        text += line + "\n";
    }
    in.close();
    std::ofstream(state) << text << "line copy \"" << host << "\" /documents/v1.tns\nend\n";
    loaded.run("load-state \"" + state + "\"\n");
    EXPECT_EQ(*loaded.file("/documents/v1.tns"), (std::vector<uint8_t>{'v', '1'}));
}

// A dropped file is taken for a state by its first line, whatever its name;
// a FIFO is not waited on.
TEST(SavedStateCopies, AStateFileIsKnownByItsFirstLine) {
    zt::TempDir files;
    const std::string dir = files.path();
    std::ofstream(dir + "/mine.dat") << "zorpa-state 2\nend\n";
    std::ofstream(dir + "/old.txt") << "zorpa-state 1\nend\n";
    std::ofstream(dir + "/prog.tns") << "PRG\0";
    std::ofstream(dir + "/near.txt") << "zorpa-state 21\n";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_TRUE(sim::isStateFile(dir + "/mine.dat"));
    EXPECT_TRUE(sim::isStateFile(dir + "/old.txt"));
    EXPECT_FALSE(sim::isStateFile(dir + "/prog.tns"));
    EXPECT_FALSE(sim::isStateFile(dir + "/near.txt"));
    EXPECT_FALSE(sim::isStateFile(dir + "/fifo"));
    EXPECT_FALSE(sim::isStateFile(dir + "/none"));
}

} // namespace

// F10 names its files and Shift+F10 finds them by one rule: only the names
// a save gives (N from 1, no leading 0, no sign, nothing around it).
TEST(SavedStateFileNames, OnlyTheNamesASaveGivesAreSavedStates) {
    const std::pair<const char*, int> names[] = {
        {"zorpa-state-1.txt", 1},         {"zorpa-state-9999.txt", 9999},
        {"zorpa-state-12345.txt", 12345}, {"zorpa-state-0.txt", 0},
        {"zorpa-state-01.txt", 0},        {"zorpa-state--1.txt", 0},
        {"zorpa-state-+1.txt", 0},        {"zorpa-state-.txt", 0},
        {"zorpa-state-1.txt.bak", 0},     {"zorpa-state-1.TXT", 0},
        {"a-zorpa-state-1.txt", 0},       {"zorpa-state-99999999999.txt", 0},
    };
    for (const auto& [name, n] : names) {
        EXPECT_EQ(sim::stateFileNumber(name), n) << name;
    }
    for (int n : {1, 42, sim::STATE_FILE_NUMBER_MAX}) {
        EXPECT_EQ(sim::stateFileNumber(sim::stateFileName(n)), n);
    }
}
