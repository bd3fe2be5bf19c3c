// The reset button pressed at every instant of a whole search: the program
// in the startup folder, no state file, a handheld that freezes; one run per
// injection point K, the reset pressed at the program's K-th action (service
// call or register write), then power-on and the user's reset after every
// freeze until the search has ended. Every run must recover (see
// sim::runSearch for the rules checked at every boot).
#include "common/program_file.h"
#include "scenario.h"
#include "sim/device/zehn_loader.h"
#include "tests/reliability.h"

#include "sim/session/narrate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using sim::Model;

struct SearchSetup {
    const char* name;
    Model model;
    int32_t freezeAtMHz; // CPU MHz at which the handheld freezes
    int32_t errorsAtMHz; // CPU MHz from which it goes wrong silently; 0: never
    // The launcher's revision: before Zehn, the plain loader takes the file.
    int32_t launcherRevision = sim::LAUNCHER_REVISION_DEFAULT;
};

// Colour: the worked example (Base 204 freezes); grey: CPU 120, Base 240.
// With errors below the freeze (colour Base 186, grey Base 222), the search
// ends in one boot, its self-check having found the first error.
const SearchSetup SETUPS[] = {
    {"colour", Model::Colour, 204, 0},
    {"grey", Model::Grey, 120, 0},
    {"colour_errors", Model::Colour, 204, 186},
    {"grey_errors", Model::Grey, 120, 111},
    {"colour_plain", Model::Colour, 204, 0, sim::LAUNCHER_REVISION_ZEHN - 1},
};

// Bytes of the program file placed in the startup folder for the native
// engine: three chunks of the startup copy (1024 bytes each), so that a
// reset can fall between its writes.
const size_t NATIVE_PROGRAM_BYTES = 2600;

// Under the sanitizers (make test's second build) every run is several times
// slower: there the tests take every point of the start, where the startup
// copy is made, and a sample of the rest.
#if defined(__SANITIZE_ADDRESS__)
const long STRIDE_NATIVE = 5, STRIDE_ARM = 41, STRIDE_ARM_STRICT = 967;
#else
const long STRIDE_NATIVE = 1, STRIDE_ARM = 11, STRIDE_ARM_STRICT = 97;
#endif
const long EVERY_POINT_UP_TO = 60;

// The engine's program file, padded to `bytes` before its end marker, so
// that it still ends as a whole program file does, its Zehn header's sizes
// grown with it (so that the launcher refuses a copy cut short).
std::vector<uint8_t> paddedProgram(const sim::Engine& engine, size_t bytes) {
    std::vector<uint8_t> file = engine.programFile();
    std::vector<uint8_t> marker(file.end() - PROGRAM_END_MARKER_BYTES, file.end());
    file.resize(file.size() - PROGRAM_END_MARKER_BYTES);
    while (file.size() + marker.size() < bytes) {
        file.push_back(static_cast<uint8_t>('0' + file.size() % 10));
    }
    file.insert(file.end(), marker.begin(), marker.end());
    sim::ProgramLoad load = sim::takeProgram(file, sim::LauncherSetting{});
    if (load.path == sim::LoadPath::Zehn) {
        auto size = static_cast<uint32_t>(file.size() - load.headerOffset);
        for (size_t word : {2, 6}) { // file_size, alloc_size
            for (int i = 0; i < 4; ++i) {
                file[load.headerOffset + 4 * word + i] = static_cast<uint8_t>(size >> (8 * i));
            }
        }
    }
    return file;
}

sim::SearchRun makeRun(const SearchSetup& setup, const zt::EngineChoice& engine) {
    sim::SearchRun run;
    run.device.model = setup.model;
    run.device.keypad = sim::KeypadKind::Clickpad;
    run.device.freezeAtMHz = setup.freezeAtMHz;
    run.device.errors.fromMHz = setup.errorsAtMHz;
    run.device.launcherRevision = setup.launcherRevision;
    run.engine = [engine] { return zt::makeEngineFor(engine); };
    if (engine.loadAddress == 0) {
        run.programFile = paddedProgram(*zt::makeEngineFor(engine), NATIVE_PROGRAM_BYTES);
    }
    run.maxBoots = 20;
    return run;
}

struct Tally {
    long actions = 0; // of the run without a reset of its own
    long points = 0, recovered = 0, foldersLeft = 0;
    // Recovered runs whose reset cut the startup copy short: the copy's
    // start-up check removed it at the next power-on.
    long truncatedRemoved = 0;
    std::vector<std::pair<long, std::string>> failed;
};

// Runs every point in `points` and tallies them.
Tally inject(const sim::SearchRun& base, const std::vector<long>& points) {
    Tally t;
    for (long k : points) {
        sim::SearchRun run = base;
        run.resetAt = k;
        sim::SearchOutcome out = sim::runSearch(run);
        ++t.points;
        t.foldersLeft += out.ended && out.copyFolderLeft ? 1 : 0;
        if (!out.resetPressed) {
            t.failed.push_back({k, "the reset was never pressed"});
        } else if (out.ended) {
            ++t.recovered;
            t.truncatedRemoved += out.truncatedCopyLeft ? 1 : 0;
        } else {
            t.failed.push_back({k, out.problems.empty() ? "did not end" : out.problems.front()});
        }
    }
    return t;
}

void report(const std::string& what, const Tally& t) {
    std::printf("reset injection %s: %ld points of %ld actions, %ld recovered (%ld of them "
                "from a truncated startup copy, which removed itself), %zu failed, %ld left "
                "the copy's folder empty\n",
                what.c_str(), t.points, t.actions, t.recovered, t.truncatedRemoved, t.failed.size(),
                t.foldersLeft);
    for (const auto& [k, text] : t.failed) {
        std::printf("  failed at action %ld: %s\n", k, text.c_str());
    }
}

// Every point recovers. When every point of the copy's chunk writes was
// taken, a truncated copy was left as often as the copy has instants between
// its first and its last chunk write (before the read and before the write
// of every chunk after the first), and each of those recovered.
void expectAllRecovered(const Tally& t, size_t programBytes, bool everyCopyPoint) {
    for (const auto& [k, text] : t.failed) {
        ADD_FAILURE() << "action " << k << ": " << text;
    }
    EXPECT_EQ(t.recovered, t.points);
    if (everyCopyPoint) {
        const long chunks = static_cast<long>((programBytes + 1023) / 1024);
        EXPECT_EQ(t.truncatedRemoved, 2 * (chunks - 1));
    }
}

class ResetInjection : public ::testing::TestWithParam<SearchSetup> {};

// Without a reset of its own the run is the plain search: three boots, two
// freezes, a result two steps below the Base that froze; with errors below
// the freeze, one boot, no freeze, one error found at the first Base that
// errs (believed at once) and a result two steps below it.
TEST_P(ResetInjection, BaselineSearchEnds) {
    const SearchSetup& s = GetParam();
    sim::SearchOutcome out = sim::runSearch(makeRun(s, zt::allEngines().front()));
    for (const auto& p : out.problems) {
        ADD_FAILURE() << p;
    }
    ASSERT_TRUE(out.ended);
    ASSERT_TRUE(out.state);
    sim::Frequencies result = sim::frequenciesOf(s.model, out.state->config);
    if (s.errorsAtMHz != 0) {
        EXPECT_EQ(out.freezes, 0);
        ASSERT_EQ(out.errorBases.size(), 1u);
        EXPECT_EQ(result.base, out.errorBases.front() - 12);
        EXPECT_LT(result.cpu, s.errorsAtMHz);
        return;
    }
    EXPECT_EQ(out.freezes, 2);
    EXPECT_EQ(result.base, out.frozenBases.front() - 12);
    EXPECT_LT(result.cpu, s.freezeAtMHz);
}

// Every action of the whole run, native engine (a sample under the sanitizers).
TEST_P(ResetInjection, EveryInstantRecovers) {
    const SearchSetup& s = GetParam();
    sim::SearchRun base = makeRun(s, zt::allEngines().front());
    long total = sim::runSearch(base).actions;
    ASSERT_GT(total, 100);
    std::vector<long> points;
    for (long k = 1; k <= total; ++k) {
        if (k <= EVERY_POINT_UP_TO || k % STRIDE_NATIVE == 0) {
            points.push_back(k);
        }
    }
    Tally t = inject(base, points);
    t.actions = total;
    report(std::string(s.name) + " native", t);
    // The copy is made within the first points, which are all taken.
    expectAllRecovered(t, base.programFile.size(), true);
}

// A sample of the points on the ARM engine, where one is built.
TEST_P(ResetInjection, SampleRecoversOnTheArmEngine) {
    auto engines = zt::allEngines();
    if (engines.size() < 2) {
        GTEST_SKIP() << "no ARM engine in this build";
    }
    const SearchSetup& s = GetParam();
    sim::SearchRun base = makeRun(s, engines[1]);
    long total = sim::runSearch(base).actions;
    ASSERT_GT(total, 100);
    std::vector<long> points;
    // A sample, and the first and last 20 points (start-up and the end).
    for (long k = 1; k <= total; ++k) {
        if (k % STRIDE_ARM == 0 || k <= 20 || k > total - 20) {
            points.push_back(k);
        }
    }
    Tally t = inject(base, points);
    t.actions = total;
    report(std::string(s.name) + " " + engines[1].name, t);
    expectAllRecovered(t, 0, false);
    // The sample falls into the copy's chunk writes, which span hundreds of
    // points with the real program file.
    EXPECT_GT(t.truncatedRemoved, 0);
}

// A sparser sample in strict mode, which also checks alignment: every
// recovery path the fast sample takes runs clean under every check.
TEST_P(ResetInjection, StrictSampleRecoversOnTheArmEngine) {
    auto engines = zt::allEngines();
    if (engines.size() < 2) {
        GTEST_SKIP() << "no ARM engine in this build";
    }
    const SearchSetup& s = GetParam();
    zt::EngineChoice strict{engines[1].name + "Strict", engines[1].loadAddress, true};
    sim::SearchRun base = makeRun(s, strict);
    long total = sim::runSearch(base).actions;
    ASSERT_GT(total, 100);
    std::vector<long> points;
    for (long k = STRIDE_ARM_STRICT / 2; k <= total; k += STRIDE_ARM_STRICT) {
        points.push_back(k);
    }
    Tally t = inject(base, points);
    t.actions = total;
    report(std::string(s.name) + " " + strict.name, t);
    expectAllRecovered(t, 0, false);
}

// The states a reset at the end of a pass can leave, each started at power-on
// on every engine: what the next start makes of them.
class ResetLeftovers : public ::testing::TestWithParam<zt::ScenarioParam> {
  protected:
    Model model() const { return GetParam().model; }
    std::unique_ptr<zt::Sim> make(int32_t freezeAt) {
        return std::make_unique<zt::Sim>(GetParam().engine, model(), sim::KeypadKind::Clickpad,
                                         freezeAt);
    }
    int32_t freezeAt() const { return model() == Model::Colour ? 204 : 120; }
    int32_t saved() const { return model() == Model::Colour ? 0x00302002 : 0x00142002; }
};

// The search writes its last record before it removes its copy; a reset
// between the two leaves the copy with no search under way. The copy then
// puts the result in force at the next power-on and removes itself.
TEST_P(ResetLeftovers, CopyLeftAfterTheLastRecordRemovesItself) {
    auto s = make(freezeAt());
    s->install("/documents/ndless/startup/zorpa.tns");
    s->run("power-on\nreset\nreset");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Returned);
    const auto& events = s->dev().events();
    auto lastRecord = std::find_if(events.rbegin(), events.rend(), [](const sim::Event& e) {
        return e.kind == sim::Event::Kind::FileWritten && e.path == STATE_FILE_PATH;
    });
    auto copyRemoved = std::find_if(events.rbegin(), events.rend(), [](const sim::Event& e) {
        return e.kind == sim::Event::Kind::FileRemoved;
    });
    ASSERT_NE(lastRecord, events.rend());
    ASSERT_NE(copyRemoved, events.rend());
    EXPECT_LT(copyRemoved - events.rbegin(), lastRecord - events.rbegin())
        << "the copy went before the last record was written";

    // The state such a reset leaves: the result on file, the copy still there.
    auto t = make(freezeAt());
    t->install(STARTUP_COPY_PATH);
    t->writeState(StateRecord{saved(), 0, saved(), 204, 0});
    t->run("power-on");
    EXPECT_EQ(t->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(t->dev().clockInForce(), static_cast<uint32_t>(saved()));
    EXPECT_EQ(t->dev().frames(), 0);
    EXPECT_FALSE(t->startupCopyPresent());
    EXPECT_FALSE(t->dev().store().exists(STARTUP_COPY_DIR));
}

// A reset between the emptying open of the state file and its write leaves
// an empty file while the copy is there: the copy begins the search again
// instead of leaving it for good. Any other program, the user's own in the
// startup folder, still does nothing with an empty file (no word to apply).
TEST_P(ResetLeftovers, EmptiedRecordWithTheCopyBeginsTheSearchAgain) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {{"empty", {}}, {"all zero", std::vector<uint8_t>(20, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = make(freezeAt());
        s->install(STARTUP_COPY_PATH);
        s->writeFile(STATE_FILE_PATH, c.file);
        s->run("power-on");
        ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
        auto r = s->state();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->phase, 3);
        EXPECT_TRUE(s->startupCopyPresent());
        s->run("reset\nreset");
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
        EXPECT_EQ(s->state()->phase, 0);
        EXPECT_FALSE(s->startupCopyPresent());

        auto t = make(freezeAt());
        t->install("/documents/ndless/startup/zorpa.tns");
        t->writeFile(STATE_FILE_PATH, c.file);
        t->run("power-on");
        EXPECT_EQ(t->dev().runState(), sim::RunState::Returned);
        EXPECT_EQ(t->dev().frames(), 0);
        EXPECT_TRUE(t->dev().clockWrites().empty());
    }
}

// A record of a search under way whose word under test would stop the clock
// (a state file cut short after its first two words, or damaged) is not put
// in force: the search begins again from the word in force.
TEST_P(ResetLeftovers, SearchRecordWithADeadWordBeginsAgain) {
    const int32_t start = static_cast<int32_t>(sim::powerOnClock(model()));
    std::vector<uint8_t> cut(8);
    const int32_t firstWords[2] = {start, 3};
    std::memcpy(cut.data(), firstWords, 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    auto bytesOf = [](const StateRecord& r) {
        std::vector<uint8_t> b(sizeof r);
        std::memcpy(b.data(), &r, sizeof r);
        return b;
    };
    const Case cases[] = {
        {"cut after two words", cut},
        {"searching, word 0", bytesOf(StateRecord{start, 3, 0, 0, 0})},
        {"stepped back, zero divisor", bytesOf(StateRecord{start, 7, 0x00140000, 200, 0})},
        {"beginning, word 0", bytesOf(StateRecord{start, 1, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = make(freezeAt());
        s->install("/documents/ndless/startup/zorpa.tns");
        s->writeFile(STATE_FILE_PATH, c.file);
        s->run("power-on");
        ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
        for (const auto& w : s->dev().clockWrites()) {
            if (w.address == 0x900B0000u) {
                sim::Frequencies f = sim::frequenciesOf(model(), w.value);
                EXPECT_GT(f.cpu, 0) << std::hex << w.value;
                EXPECT_GT(f.ahb, 0) << std::hex << w.value;
            }
        }
        EXPECT_EQ(s->state()->phase, 3);
        EXPECT_TRUE(s->startupCopyPresent());
        s->run("reset\nreset");
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
        EXPECT_EQ(s->state()->phase, 0);
        EXPECT_LT(s->inForce().cpu, freezeAt());
    }
}

// A startup copy cut short by a reset while it was being written: its first
// 1024 or 2048 bytes in the copy's place, started at power-on. Its check of
// its own file finds it cut short before main: it removes itself and its
// folder and returns 0, on every engine, and changes nothing else: no fault
// (under the ARM engine a start of the cut file that went further would run
// into bytes it lacks), no clock write, no frame, every other file as it was.
class TruncatedCopy : public ::testing::TestWithParam<zt::ScenarioParam> {};

std::vector<uint8_t> tnsFile() {
#ifdef ZORPA_TNS_PATH
    std::ifstream in(ZORPA_TNS_PATH, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
#else
    return {};
#endif
}

// The store's files and folders by handheld path, with each file's bytes.
std::map<std::string, std::vector<uint8_t>> storeTree(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = entry.path().string().substr(root.size());
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[path] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        } else {
            tree[path + "/"] = {};
        }
    }
    return tree;
}

TEST_P(TruncatedCopy, RemovesItselfAtPowerOnAndChangesNothingElse) {
    const Model model = GetParam().model;
    const zt::EngineChoice& choice = GetParam().engine;
    const bool native = choice.loadAddress == 0;
    const std::vector<uint8_t> tns = tnsFile();
    // The program files to cut: zorpa.tns (on the native engine too, which
    // runs its own build whatever the file), and on the native engine its
    // own file as the reset-injection runs place it.
    struct Source {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Source> sources;
    if (!tns.empty()) {
        sources.push_back({"zorpa.tns", tns});
    }
    if (native) {
        sources.push_back({"native file", paddedProgram(sim::NativeEngine(), 3000)});
    }
    ASSERT_FALSE(sources.empty());
    const int32_t saved = model == Model::Colour ? 0x00302002 : 0x00142002;
    struct StateCase {
        const char* what;
        std::optional<StateRecord> record;
    };
    const StateCase states[] = {
        {"no state file", std::nullopt},
        {"a saved word", StateRecord{saved, 0, saved, 0, 0}},
        {"a search under way", StateRecord{saved, 3, saved, 0, 0}},
    };
    for (const auto& source : sources) {
        for (size_t bytes : {size_t{1024}, size_t{2048}}) {
            for (const auto& st : states) {
                SCOPED_TRACE(std::string(source.what) + ", first " + std::to_string(bytes) +
                             " bytes, " + st.what);
                ASSERT_GT(source.file.size(), bytes);
                zt::StoreDir store;
                sim::DeviceConfig config;
                config.model = model;
                config.keypad = sim::KeypadKind::Clickpad;
                config.storeDir = store.path();
                std::unique_ptr<sim::Engine> engine =
                    native ? std::make_unique<sim::NativeEngine>("", source.file)
                           : zt::makeEngineFor(choice);
                sim::Session session(config, std::move(engine));
                sim::Device& d = session.device();
                ASSERT_TRUE(d.store().writeAll(
                    STARTUP_COPY_PATH,
                    std::vector<uint8_t>(source.file.begin(), source.file.begin() + bytes)));
                if (st.record) {
                    std::vector<uint8_t> record(sizeof *st.record);
                    std::memcpy(record.data(), &*st.record, record.size());
                    ASSERT_TRUE(d.store().writeAll(STATE_FILE_PATH, record));
                }
                auto before = storeTree(store.path());

                session.powerOn();

                EXPECT_EQ(d.faultReason(), "");
                EXPECT_EQ(d.runState(), sim::RunState::Returned);
                EXPECT_EQ(d.exitCode(), std::optional<int32_t>(0));
                EXPECT_TRUE(d.clockWrites().empty());
                EXPECT_EQ(d.frames(), 0);
                std::vector<std::string> fileEvents;
                for (const auto& e : d.events()) {
                    using K = sim::Event::Kind;
                    if (e.kind == K::FileCreated || e.kind == K::FileWritten ||
                        e.kind == K::FileRemoved || e.kind == K::DirCreated ||
                        e.kind == K::DirRemoved) {
                        fileEvents.push_back(sim::eventText(d.model(), e));
                    }
                }
                ASSERT_EQ(fileEvents.size(), 2u) << ::testing::PrintToString(fileEvents);
                EXPECT_EQ(d.events().front().kind, sim::Event::Kind::ProgramStart);
                auto after = storeTree(store.path());
                before.erase(STARTUP_COPY_PATH);
                before.erase(std::string(STARTUP_COPY_DIR));
                EXPECT_EQ(after, before);
                EXPECT_FALSE(d.store().exists(STARTUP_COPY_PATH));
                EXPECT_FALSE(d.store().exists(STARTUP_COPY_DIR));
                EXPECT_TRUE(d.store().isDir("/documents/ndless/startup"));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TruncatedCopy,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Grey, Model::Colour})),
                         zt::scenarioName);

INSTANTIATE_TEST_SUITE_P(Engines, ResetLeftovers,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Grey, Model::Colour})),
                         zt::scenarioName);

INSTANTIATE_TEST_SUITE_P(Models, ResetInjection, ::testing::ValuesIn(SETUPS),
                         [](const ::testing::TestParamInfo<SearchSetup>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
