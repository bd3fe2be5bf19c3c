// Saved states: a state saved in the middle of a rehearsal and loaded into a
// fresh session reaches the same end as the session that ran on, on every
// engine; a damaged or hostile state file is refused with one line.
#include "rehearsal_fixture.h"
#include "scenario.h"
#include "sim/session/report.h"
#include "sim/session/narrate.h"
#include "sim/session/saved_state.h"
#include "sim/window/window_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using zt::EngineChoice;
using zt::Sim;

// The handheld's end as a test compares it: the summary, every store file
// and the last screen's hash.
struct End {
    std::string summary;
    std::map<std::string, std::string> files;
    uint64_t screen = 0;
};

End endOf(Sim& sim) {
    End e;
    e.summary = sim::summaryJson(sim.dev());
    for (const auto& entry : sim::storeContents(sim.dev().store().root())) {
        e.files[entry.path] = std::string(entry.bytes.begin(), entry.bytes.end());
    }
    const auto& hashes = sim.dev().frameHashes();
    e.screen = hashes.empty() ? 0 : hashes.back();
    return e;
}

class SavedStateOn : public ::testing::TestWithParam<EngineChoice> {};

// The search with a freeze model: the startup copy, a reset that freezes at
// 204 MHz, a reset in the search; saved there; then the reset that settles.
TEST_P(SavedStateOn, ASavedStateLoadedIntoAFreshSessionReachesTheSameEnd) {
    zt::TempDir files;
    const std::string state = files.path() + "/mid.state";
    Sim onward(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    onward.writeFile("/documents/notes.tns", {7, 0, 7}); // in the store before the first command
    onward.run("install /documents/ndless/startup/zorpa.tns\nreset\nreset\n"
               "save-state \"" +
               state + "\"\n");
    ASSERT_GE(onward.dev().freezes(), 1);
    const End paused = endOf(onward);
    onward.run("reset\n");
    const End end = endOf(onward);
    ASSERT_NE(end.summary, paused.summary);

    Sim loaded(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    loaded.run("load-state \"" + state + "\"\n");
    const End atLoad = endOf(loaded);
    EXPECT_EQ(atLoad.summary, paused.summary);
    EXPECT_EQ(atLoad.files, paused.files);
    EXPECT_EQ(atLoad.screen, paused.screen);
    loaded.run("reset\n");
    const End after = endOf(loaded);
    EXPECT_EQ(after.summary, end.summary);
    EXPECT_EQ(after.files, end.files);
    EXPECT_EQ(after.screen, end.screen);

    // Saved again after the load, the state holds the whole run from the
    // first store: a third session reaches the same end from it.
    const std::string again = files.path() + "/end.state";
    loaded.run("save-state \"" + again + "\"\n");
    Sim third(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    third.run("load-state \"" + again + "\"\n");
    EXPECT_EQ(endOf(third).summary, end.summary);
    EXPECT_EQ(endOf(third).files, end.files);
}

// A handheld renewed in place (Fresh, a loaded state) is one just made: with
// silent errors and a freeze model, after a search, the store emptied and
// the handheld renewed, the same search again ends as it does on a new
// session, event for event, flip for flip, frame for frame.
TEST_P(SavedStateOn, ARenewedHandheldIsANewOne) {
    sim::DeviceConfig c;
    c.model = sim::Model::Colour;
    c.keypad = sim::KeypadKind::Touchpad;
    c.freezeAtMHz = 204;
    c.errors.fromMHz = 186;
    const std::string search = "install /documents/ndless/startup/zorpa.tns\nreset\n";
    Sim renewed(GetParam(), c);
    renewed.run(search);
    ASSERT_FALSE(renewed.dev().bitFlips().empty());
    sim::FileStore& store = renewed.dev().store();
    ASSERT_TRUE(sim::emptyStore(store));
    ASSERT_TRUE(store.makeDir("/documents") && store.makeDir("/documents/ndless"));
    renewed.session().renew();
    ASSERT_EQ(renewed.dev().events().size(), 1u);
    EXPECT_EQ(renewed.dev().events().front().kind, sim::Event::Kind::Renewed);
    renewed.run(search);

    Sim fresh(GetParam(), c);
    fresh.run(search);
    const End a = endOf(renewed), b = endOf(fresh);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.files, b.files);
    auto told = [](const sim::Device& d, size_t from) {
        std::vector<std::string> lines;
        for (size_t i = from; i < d.events().size(); ++i) {
            lines.push_back(sim::eventText(d.model(), d.events()[i]));
        }
        return lines;
    };
    // After its Renewed event; after the two folders made for the new one.
    EXPECT_EQ(told(renewed.dev(), 1), told(fresh.dev(), 2));
    EXPECT_EQ(renewed.dev().frameHashes(), fresh.dev().frameHashes());
    EXPECT_EQ(renewed.dev().clockWrites().size(), fresh.dev().clockWrites().size());
    EXPECT_EQ(renewed.dev().virtualTime(), fresh.dev().virtualTime());
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, SavedStateOn, ::testing::ValuesIn(zt::allEngines()),
                         [](const auto& info) { return info.param.name; });

// A state loads only into a session with its options and an empty store.
TEST(SavedState, LoadsOnlyWithItsOptionsIntoAnEmptyStore) {
    zt::TempDir files;
    const std::string state = files.path() + "/s.state";
    EngineChoice native{"native", 0};
    Sim saved(native, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    saved.run("launch\nsave-state \"" + state + "\"\n");

    std::istringstream in("load-state \"" + state + "\"\n");
    auto commands = sim::parseScript(in, "t");
    // Each option that differs is named with the state's value and this
    // session's, and only those.
    struct Other {
        sim::Model model;
        sim::KeypadKind keypad;
        int32_t freezeAt;
        const char* told;
    };
    for (const Other& o :
         {Other{sim::Model::Grey, sim::KeypadKind::Touchpad, 204, "--model colour (here grey)"},
          Other{sim::Model::Colour, sim::KeypadKind::Clickpad, 204,
                "--keypad touchpad (here clickpad)"},
          Other{sim::Model::Colour, sim::KeypadKind::Touchpad, 0, "--freeze-at 204 (here none)"}}) {
        Sim other(native, o.model, o.keypad, o.freezeAt);
        try {
            sim::runScript(other.session(), commands, [](const std::string&) {});
            ADD_FAILURE() << "loaded with other options: " << o.told;
        } catch (const sim::InputError& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find(o.told), std::string::npos) << why;
            EXPECT_EQ(why.find(" and "), std::string::npos) << why;
        }
    }
    Sim full(native, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    full.writeFile("/documents/mine.tns", {1, 2, 3});
    try {
        sim::runScript(full.session(), commands, [](const std::string&) {});
        FAIL() << "loaded over a store with files";
    } catch (const sim::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("already holds files"), std::string::npos) << e.what();
    }
    EXPECT_EQ(*full.file("/documents/mine.tns"), (std::vector<uint8_t>{1, 2, 3}));
}

// The window's driver keeps the record as well: a file removed by hand and a
// Fresh are in the state it saves, and the strip tells where it went.
TEST(SavedState, TheWindowsDriverSavesAStateThatLoadsToItsScreenAndStore) {
    zt::TempDir store, files;
    rt::leaveLeftovers(store.path());
    const std::string path = files.path() + "/window.state";
    sim::DeviceConfig config;
    config.storeDir = store.path();
    config.freezeAtMHz = 204;
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    driver.freshHandheld();
    driver.submit(rt::parsed("install /documents/ndless/startup/zorpa.tns"));
    driver.submit(rt::parsed("reset"));
    rt::settled(driver);
    driver.removeFile(rt::STATE_FILE);
    driver.submit(rt::parsed("reset"));
    driver.submit(rt::parsed("save-state \"" + path + "\""));
    sim::WindowView saved = rt::settled(driver);
    driver.stop();
    EXPECT_EQ(saved.note.rfind("state saved to ", 0), 0u) << saved.note;
    const std::string summary = sim::summaryJson(session.device());
    const auto stored = sim::storeContents(store.path());

    Sim loaded({"native", 0}, sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    loaded.run("load-state \"" + path + "\"\n");
    EXPECT_EQ(sim::summaryJson(loaded.dev()), summary);
    const auto back = sim::storeContents(loaded.dev().store().root());
    ASSERT_EQ(back.size(), stored.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].path, stored[i].path);
        EXPECT_EQ(back[i].bytes, stored[i].bytes) << back[i].path;
    }
}

struct DamagedCase {
    const char* name;
    std::string text;
    const char* told; // a part of the one line that refuses it
};

TEST(SavedState, DamagedOrHostileFilesAreRefusedWithOneLine) {
    const std::string head = "zorpa-state 1\nmodel colour\nkeypad touchpad\nclock 0x00000000\n"
                             "freeze-at 0\n";
    const std::string head2 = "zorpa-state 2\nmodel colour\nkeypad clickpad\nclock 0x00000000\n"
                              "freeze-at 0\n";
    const std::vector<DamagedCase> cases = {
        {"empty", "", "not a saved state"},
        {"other header", "zorpa-state 3\nend\n", "\"zorpa-state 2\" or \"zorpa-state 1\""},
        {"no end", head + "dir /documents\n", "cut short"},
        {"outside documents", head + "file /etc/passwd 1 41\nend\n", "below /documents/"},
        {"climbing out", head + "file /documents/../x 1 41\nend\n", "below /documents/"},
        {"beside documents", head + "dir /documentsx\nend\n", "below /documents/"},
        {"NUL in a name", head + std::string("file /documents/a\0b 1 41\nend\n", 30), "NUL"},
        {"size over the bound", head + "file /documents/a 99999999 41\nend\n", "size"},
        {"size and bytes differ", head + "file /documents/a 2 41\nend\n", "do not match"},
        {"not hexadecimal", head + "file /documents/a 1 zz\nend\n", "hexadecimal"},
        {"unknown model", "zorpa-state 1\nmodel blue\nend\n", "unknown model"},
        {"bad clock", "zorpa-state 1\nclock 12\nend\n", "bad clock"},
        {"clock not hexadecimal", "zorpa-state 1\nclock 0x0056zz02\nend\n", "bad clock"},
        {"unknown entry", head + "format c:\nend\n", "unknown entry"},
        // Version 2: copies carry their bytes, and a held command its screen.
        {"copy without bytes", head2 + "line copy a /documents/a\nend\n", "without the bytes"},
        {"bytes without copy", head2 + "line launch\nbytes 1 41\nend\n", "follow no copy"},
        {"bytes over the bound", head2 + "line copy a /documents/a\nbytes 99999999 41\nend\n",
         "size"},
        {"paused-at not a number", head2 + "paused-at x\nline launch\nend\n", "paused-at"},
        {"paused-at zero", head2 + "paused-at 0\nline launch\nend\n", "paused-at"},
        {"paused in no command", head2 + "paused-at 3\nend\n", "holds none"},
        {"unknown error kind", head + "errors 186 100 0 - flips 5\nend\n", "errors"},
        {"error kind without mean", head + "errors 186 100 0 - carry\nend\n", "errors"},
        {"mean over the bound", head + "errors 186 100 0 - carry 4294967296\nend\n", "errors"},
        // Read as the command line reads them: a tries list, a threshold, a
        // revision; a path as a script's.
        {"a tries list ending in a comma", head + "errors 186 100 0 1,\nend\n", "errors"},
        {"a try out of range", head + "errors 186 100 0 1,1000001\nend\n", "errors"},
        {"freeze-at over the bound", head + "freeze-at 10001\nend\n", "bad freeze-at"},
        {"a revision out of range", head2 + "launcher-revision 999\nend\n", "launcher-revision"},
        {"a seed over 64 bits", head + "errors 186 100 18446744073709551616 -\nend\n", "errors"},
        {"an empty part in a path", head + "dir /documents//a\nend\n", "below /documents/"},
        // The whole state before a store is touched: its store and its lines.
        {"a line that is not a command", head2 + "line format c:\nend\n", "unknown command"},
        {"a line that loads", head2 + "line load-state x\nend\n", "may not save, load"},
        {"a path named twice", head + "dir /documents/a\ndir /documents/a\nend\n", "named twice"},
        {"an entry inside a file", head + "dir /documents/a/b\nfile /documents/a 1 41\nend\n",
         "inside the file"},
    };
    zt::TempDir files;
    // Over the bound: refused by its size, before a byte is read.
    const std::string huge = files.path() + "/huge.state";
    {
        std::ofstream out(huge);
        out << head;
    }
    std::filesystem::resize_file(huge, sim::SAVED_STATE_BYTES + 1);
    EXPECT_THROW(
        {
            try {
                sim::readStateFile(huge);
            } catch (const sim::InputError& e) {
                EXPECT_NE(std::string(e.what()).find("larger than 64 MiB"), std::string::npos);
                throw;
            }
        },
        sim::InputError);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path() + "/bad.state";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        try {
            sim::readStateFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const sim::InputError& e) {
            std::string line = e.what();
            EXPECT_NE(line.find(c.told), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

// A state's lines replay the handheld only: one that would save, load or
// write a screenshot is refused before the store is touched.
TEST(SavedState, AStatesLinesMayNotSaveLoadOrShoot) {
    zt::TempDir files;
    const std::string path = files.path() + "/loop.state";
    {
        std::ofstream out(path);
        out << "zorpa-state 1\nmodel colour\nkeypad clickpad\nclock 0x00000000\nfreeze-at 0\n"
               "file /documents/a.tns 1 41\nline load-state \""
            << path << "\"\nend\n";
    }
    Sim sim({"native", 0}, sim::Model::Colour);
    std::istringstream in("load-state \"" + path + "\"\n");
    auto commands = sim::parseScript(in, "t");
    EXPECT_THROW(sim::runScript(sim.session(), commands, [](const std::string&) {}),
                 sim::InputError);
    EXPECT_FALSE(sim.file("/documents/a.tns"));
}

} // namespace

namespace {

// A state that cannot be written says so in one line and leaves nothing.
TEST(SavedState, AStateThatCannotBeWrittenIsToldAndLeavesNothing) {
    zt::TempDir files;
    const std::string missing = files.path() + "/no such folder/s.state";
    Sim sim({"native", 0}, sim::Model::Colour);
    std::istringstream in("save-state \"" + missing + "\"\n");
    auto commands = sim::parseScript(in, "t");
    try {
        sim::runScript(sim.session(), commands, [](const std::string&) {});
        FAIL() << "written";
    } catch (const sim::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("save-state: cannot write"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(files.path()));
}

// save-state FILE writes over a regular file only: a FIFO, a device node,
// a folder or a symbolic link there is refused in one line and left as it
// was, and no temporary file is left beside it.
TEST(SavedState, ASaveWritesOverARegularFileOnly) {
    zt::TempDir files;
    const std::string dir = files.path();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder");
    std::filesystem::create_symlink(dir + "/target", dir + "/link");
    std::ofstream(dir + "/target") << "kept";
    std::vector<std::string> refused = {"fifo", "folder", "link"};
    // A device node like /dev/null (made here only by the superuser).
    if (mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        refused.push_back("null");
    }
    Sim sim({"native", 0}, sim::Model::Colour);
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        try {
            sim::writeStateFile(path, sim::stateOf(sim.session()));
            ADD_FAILURE() << "written";
        } catch (const sim::SetupError& e) {
            std::string line = e.what();
            EXPECT_NE(line.find("not a regular file"), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    std::ifstream kept(dir + "/target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, refused.size() + 1); // the link's target
    // A regular file is replaced, and a missing one made.
    for (const std::string name : {"target", "new"}) {
        sim::writeStateFile(dir + "/" + name, sim::stateOf(sim.session()));
        EXPECT_TRUE(sim::isStateFile(dir + "/" + name)) << name;
    }
}

} // namespace

// The freeze and error models are part of a state: they come back as they
// were saved, and a session started with other ones refuses the state (a
// replay under another model would not reach the same end).
TEST(SavedState, KeepsTheFreezeAndErrorModels) {
    zt::TempDir store, other, files;
    const std::string path = files.path() + "/models.state";
    sim::DeviceConfig config;
    config.storeDir = store.path();
    config.freezeAtMHz = 204;
    config.freeze = {6, 40, 2, 99};
    config.errors = {186, 30, 12345678901234567890ull, {1, 3}};
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::writeStateFile(path, sim::stateOf(session));

    sim::SavedState back = sim::readStateFile(path);
    EXPECT_EQ(back.device.freeze.flakyMarginMHz, 6);
    EXPECT_EQ(back.device.freeze.flakyPercent, 40);
    EXPECT_EQ(back.device.freeze.delayApplies, 2);
    EXPECT_EQ(back.device.freeze.seed, 99u);
    EXPECT_EQ(back.device.errors.fromMHz, 186);
    EXPECT_EQ(back.device.errors.percent, 30);
    EXPECT_EQ(back.device.errors.seed, 12345678901234567890ull);
    EXPECT_EQ(back.device.errors.tries, (std::vector<int32_t>{1, 3}));

    sim::DeviceConfig plain = config;
    plain.storeDir = other.path();
    plain.errors = {};
    sim::Session without(plain, std::make_unique<sim::NativeEngine>());
    EXPECT_THROW(sim::placeStateStore(without, back), sim::SetupError);
}

// The error model's kind and mean gap are part of it: a state saved with a
// weak cell at one error in 50000 loads with them, and only into a session
// with the same.
TEST(SavedState, KeepsTheErrorKindAndMean) {
    zt::TempDir store, other, files;
    const std::string path = files.path() + "/kinds.state";
    sim::DeviceConfig config;
    config.storeDir = store.path();
    config.errors.fromMHz = 186;
    config.errors.kind = sim::ErrorKind::WeakCell;
    config.errors.every = 50000;
    sim::SavedState back;
    {
        sim::Session session(config, std::make_unique<sim::NativeEngine>());
        sim::writeStateFile(path, sim::stateOf(session));
        back = sim::readStateFile(path);
        EXPECT_EQ(back.device.errors.kind, sim::ErrorKind::WeakCell);
        EXPECT_EQ(back.device.errors.every, 50000u);
    }
    sim::Session same(config, std::make_unique<sim::NativeEngine>());
    EXPECT_NO_THROW(sim::placeStateStore(same, back));
    sim::DeviceConfig buffer = config;
    buffer.storeDir = other.path();
    buffer.errors.kind = sim::ErrorKind::Buffer;
    sim::Session otherKind(buffer, std::make_unique<sim::NativeEngine>());
    EXPECT_THROW(sim::placeStateStore(otherKind, back), sim::SetupError);
}

// Every name the store can hold comes back the same from a state: blanks,
// tabs, line breaks, quotes and backslashes, in the store as the first
// command found it and in the commands run since (a file dropped on the
// window under such a name); a name a state cannot hold refuses the save
// in one line.
TEST(SavedState, EveryStoreNameComesBackTheSame) {
    zt::TempDir store, files;
    const std::vector<std::string> names = {
        "/documents/a b.tns",        "/documents/tab\there.tns", "/documents/line\nbreak.tns",
        "/documents/q\"uote.tns",    "/documents/back\\slash",   "/documents/my dir/x y.tns",
        "/documents/\r\x7f\x01.tns",
    };
    std::filesystem::create_directories(store.path() + "/documents/my dir");
    for (const auto& n : names) {
        std::ofstream(store.path() + n) << n;
    }
    const std::string host = files.path() + "/dropped.tns", state = files.path() + "/s.state";
    std::ofstream(host) << "dropped";
    sim::DeviceConfig config;
    config.storeDir = store.path();
    config.keypad = sim::KeypadKind::Clickpad; // as Sim makes its handheld
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    {
        sim::WindowDriver driver(session, nullptr, false);
        driver.submit(rt::parsed("launch"));
        driver.copyIn(host, "/documents/dropped\nname \"x\".tns");
        driver.saveState(state);
        sim::WindowView v = rt::settled(driver);
        driver.stop();
        EXPECT_EQ(v.note.rfind("state saved to ", 0), 0u) << v.note;
    }
    const auto saved = sim::storeContents(store.path());
    Sim loaded({"native", 0}, sim::Model::Colour);
    loaded.run("load-state \"" + state + "\"\n");
    const auto back = sim::storeContents(loaded.dev().store().root());
    ASSERT_EQ(back.size(), saved.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].path, saved[i].path);
        EXPECT_EQ(back[i].bytes, saved[i].bytes) << back[i].path;
    }
    EXPECT_EQ(*loaded.file("/documents/dropped\nname \"x\".tns"),
              (std::vector<uint8_t>{'d', 'r', 'o', 'p', 'p', 'e', 'd'}));

    // Longer than a handheld path: refused in one line, nothing written.
    zt::TempDir other;
    std::filesystem::create_directories(other.path() + "/documents");
    std::ofstream(other.path() + "/documents/" + std::string(130, 'n')) << "x";
    config.storeDir = other.path();
    sim::Session longer(config, std::make_unique<sim::NativeEngine>());
    const std::string refused = files.path() + "/long.state";
    try {
        sim::writeStateFile(refused, sim::stateOf(longer));
        ADD_FAILURE() << "saved";
    } catch (const sim::SetupError& e) {
        std::string line = e.what();
        EXPECT_NE(line.find("a state cannot name"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// A file larger than a state holds is not read into the session's record
// (a store may hold gigabytes): a save then says which file, and writes
// nothing.
TEST(SavedState, AFileLargerThanAStateHoldsIsRefusedUnread) {
    zt::TempDir store, files;
    std::filesystem::create_directories(store.path() + "/documents");
    const std::string big = store.path() + "/documents/big.tns";
    std::ofstream(big).put(0);
    std::filesystem::resize_file(big, uint64_t(1) << 30);
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    std::vector<sim::StoreEntry> seen = sim::storeContents(store.path());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].unreadSize, uint64_t(1) << 30);
    EXPECT_TRUE(seen[1].bytes.empty());
    const std::string path = files.path() + "/big.state";
    EXPECT_THROW(sim::writeStateFile(path, sim::stateOf(session)), sim::SetupError);
    EXPECT_FALSE(std::filesystem::exists(path));
}
