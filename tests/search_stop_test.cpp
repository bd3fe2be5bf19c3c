// The search stops safely when it must, on every engine and both models: when
// it cannot record its progress (a folder where the state file goes, a full
// flash) it puts no word under test in force, removes its startup copy,
// says so on the screen and waits for Esc, so no power-on begins a climb it
// would lose again; when its self-check fails under the word the handheld
// started with (a constant of the program gone wrong), it stops, puts that
// word back and marks the state file stopped; and it never settles on a
// word slower than the one the handheld starts with.
#include "app/selfcheck.h"
#include "check_fill_crc.h"
#include "common/state_file.h"
#include "graphics/font.h"
#include "scenario.h"
#include "small_disk.h"
#include "sim/device/clock_controller.h"

#include <cstring>
#include <string>
#include <vector>

using sim::Model;

namespace {

const char STARTUP_PROGRAM[] = "/documents/ndless/startup/zorpa.tns";

// The text of console row `row` on the LCD, read back glyph by glyph from
// the program's own font: a cell reads as the character whose pixels are
// exactly its black ones, '?' when none is; trailing blanks are dropped.
std::string screenLine(const sim::Device& dev, int row) {
    const bool wide = sim::colourScreen(dev.model());
    const uint8_t* frame = dev.frame();
    auto black = [&](int x, int y) {
        size_t i = static_cast<size_t>(320) * y + x;
        uint32_t p = wide ? (frame[2 * i] | (frame[2 * i + 1] << 8))
                          : (x % 2 == 0 ? frame[i / 2] >> 4 : frame[i / 2] & 0x0F);
        return p == 0;
    };
    std::string text;
    for (int column = 0; column < 40; ++column) {
        char found = '?';
        for (int code = ' '; code <= '~' && found == '?'; ++code) {
            bool same = true;
            for (int y = 0; y < FONT_ROWS && same; ++y) {
                for (int x = 0; x < 8 && same; ++x) {
                    bool set = (charMap_ascii[code * FONT_ROWS + y] >> (7 - x)) & 1;
                    same = set == black(column * 8 + x, row * 12 + y);
                }
            }
            if (same) {
                found = static_cast<char>(code);
            }
        }
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The rows of the stop screen's message (below the seven empty lines).
std::vector<std::string> messageLines(const sim::Device& dev, int count) {
    std::vector<std::string> lines;
    for (int row = 7; row < 7 + count; ++row) {
        lines.push_back(screenLine(dev, row));
    }
    return lines;
}

using zt::wordsPutInForce;

// One search with word `flipped` of the `words`-word table `table` given a
// wrong bit once zorpa.tns is in memory, under the ARM engine: it must stop
// as damaged (AConstantGoneWrongStopsTheSearch).
void expectDamagedStop(const zt::EngineChoice& arm, Model model, const uint32_t* table,
                       size_t words, size_t flipped) {
    zt::Sim s(arm, model, sim::KeypadKind::Clickpad, model == Model::Colour ? 204 : 102);
    s.install(STARTUP_PROGRAM);
    // The table as it lies in zorpa.tns, found in the heap block the loader
    // put the program in and flipped there, once the loader has: at the
    // program's first action.
    std::vector<uint8_t> file = s.programFile();
    std::vector<uint8_t> bytes(words * 4);
    std::memcpy(bytes.data(), table, bytes.size());
    ASSERT_NE(std::search(file.begin(), file.end(), bytes.begin(), bytes.end()), file.end())
        << "the table is in zorpa.tns";
    bool done = false;
    s.dev().setActionHook([&](long) {
        for (const auto& [address, size] : s.dev().allocations()) {
            uint8_t* block = done ? nullptr : s.dev().hostPointer(address, size);
            if (block == nullptr) {
                continue;
            }
            uint8_t* at = std::search(block, block + size, bytes.begin(), bytes.end());
            if (at != block + size) {
                at[4 * flipped] ^= 0x10u;
                done = true;
            }
        }
    });
    s.run("power-on");
    ASSERT_TRUE(done);
    ASSERT_EQ(s.dev().runState(), sim::RunState::Running) << "waits for Esc";
    EXPECT_EQ(s.dev().clockInForce(), sim::powerOnClock(model));
    EXPECT_FALSE(s.startupCopyPresent());
    auto r = s.state();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, PHASE_STOPPED);
    EXPECT_EQ(static_cast<uint32_t>(r->config), sim::powerOnClock(model));
    const std::vector<std::string> want = {
        "Search stopped: the self-check failed", "at a clock that is known to be safe.",
        "The program or the handheld is damaged.", "The power-on clock is back in force."};
    EXPECT_EQ(messageLines(s.dev(), 4), want);
    const int32_t powerOnCpu = sim::frequenciesOf(model, sim::powerOnClock(model)).cpu;
    for (uint32_t w : wordsPutInForce(s.dev())) {
        EXPECT_GE(sim::frequenciesOf(model, w).cpu, powerOnCpu) << std::hex << w;
    }
    s.dev().setActionHook(nullptr);
    s.run("press esc");
    EXPECT_EQ(s.dev().runState(), sim::RunState::Returned);
    // The next power-on: nothing under way; the original startup program
    // applies the saved (power-on) word and draws nothing.
    int frames = s.dev().frames();
    s.run("reset");
    EXPECT_EQ(s.dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s.dev().frames(), frames);
    EXPECT_EQ(s.dev().freezes(), 0);
}

class SearchStop : public ::testing::TestWithParam<zt::ScenarioParam> {
  protected:
    Model model() const { return GetParam().model; }
    bool colour() const { return model() == Model::Colour; }
    int32_t freezeAt() const { return colour() ? 204 : 102; }
    uint32_t powerOnWord() const { return sim::powerOnClock(model()); }

    // A power-on that could not record the search: the program waits on its
    // notice with only the power-on word ever in force and no startup copy;
    // Esc ends it, and the next power-on is the same, never a freeze.
    void expectNoRoomStop(zt::Sim& s) {
        for (int boot = 1; boot <= 2; ++boot) {
            SCOPED_TRACE("boot " + std::to_string(boot));
            s.run(boot == 1 ? "power-on" : "reset");
            ASSERT_EQ(s.dev().runState(), sim::RunState::Running) << "waits for Esc";
            EXPECT_EQ(s.dev().freezes(), 0);
            for (uint32_t w : wordsPutInForce(s.dev())) {
                EXPECT_EQ(w, powerOnWord());
            }
            EXPECT_EQ(s.dev().clockInForce(), powerOnWord());
            EXPECT_FALSE(s.startupCopyPresent());
            const std::vector<std::string> want = {
                "Search stopped:", "not enough room to save the search.",
                "The power-on clock is back in force.", "", "[Esc]   : quit"};
            EXPECT_EQ(messageLines(s.dev(), 5), want);
            s.run("press esc");
            EXPECT_EQ(s.dev().runState(), sim::RunState::Returned);
        }
    }
};

// A folder where the state file goes: the record can never be written.
TEST_P(SearchStop, AFolderInPlaceOfTheStateFileStopsTheSearchAtOnce) {
    zt::Sim s(GetParam().engine, model(), sim::KeypadKind::Clickpad, freezeAt());
    s.install(STARTUP_PROGRAM);
    ASSERT_TRUE(s.dev().store().makeDir(STATE_FILE_PATH));
    expectNoRoomStop(s);
}

// A full flash: the program, placed before it filled, runs, but neither the
// startup copy nor the record fits.
TEST_P(SearchStop, AFullFlashStopsTheSearchAtOnce) {
    zt::SmallDisk disk(1024);
    if (!disk.available()) {
        GTEST_SKIP() << disk.why();
    }
    sim::DeviceConfig c;
    c.model = model();
    c.storeDir = disk.path() + "/store";
    c.freezeAtMHz = freezeAt();
    sim::Session session(c, zt::makeEngineFor(GetParam().engine));
    ASSERT_TRUE(session.device().store().writeAll(STARTUP_PROGRAM, session.engine().programFile()));
    disk.fill();
    // The same checks as the fixture's, on this session.
    auto run = [&](const std::string& script) { zt::runClosingDialogs(session, script); };
    for (int boot = 1; boot <= 2; ++boot) {
        SCOPED_TRACE("boot " + std::to_string(boot));
        run(boot == 1 ? "power-on" : "reset");
        ASSERT_EQ(session.device().runState(), sim::RunState::Running) << "waits for Esc";
        EXPECT_EQ(session.device().freezes(), 0);
        for (uint32_t w : wordsPutInForce(session.device())) {
            EXPECT_EQ(w, powerOnWord());
        }
        EXPECT_FALSE(session.device().store().exists(STARTUP_COPY_PATH));
        EXPECT_EQ(screenLine(session.device(), 8), "not enough room to save the search.");
        run("press esc");
        EXPECT_EQ(session.device().runState(), sim::RunState::Returned);
    }
}

// Errors from just above the power-on word's CPU: the first word above it
// errs, and the search settles at the power-on word's CPU, not below it.
TEST_P(SearchStop, NeverSettlesBelowThePowerOnWordsCpu) {
    sim::DeviceConfig c;
    zt::StoreDir store;
    c.model = model();
    c.storeDir = store.path();
    c.freezeAtMHz = freezeAt();
    const int32_t powerOnCpu = sim::frequenciesOf(model(), powerOnWord()).cpu;
    c.errors.fromMHz = powerOnCpu + 1;
    sim::Session session(c, zt::makeEngineFor(GetParam().engine));
    ASSERT_TRUE(session.device().store().writeAll(STARTUP_PROGRAM, session.engine().programFile()));
    zt::runClosingDialogs(session, "power-on");
    EXPECT_EQ(session.device().runState(), sim::RunState::Returned);
    EXPECT_EQ(session.device().freezes(), 0);
    for (uint32_t w : wordsPutInForce(session.device())) {
        EXPECT_GE(sim::frequenciesOf(model(), w).cpu, powerOnCpu) << std::hex << w;
    }
    auto bytes = session.device().store().readAll(STATE_FILE_PATH);
    ASSERT_TRUE(bytes);
    StateRecord r = sim::stateReadFrom(*bytes);
    EXPECT_EQ(r.phase, PHASE_IDLE);
    EXPECT_EQ(sim::frequenciesOf(model(), r.config).cpu, powerOnCpu);
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchStop,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Colour, Model::Grey})),
                         zt::scenarioName);

// A constant of the program gone wrong where it lies in memory (one bit of
// a table of expected values, in zorpa.tns as the ARM engine loaded it):
// the kernel's expected block, which every check reads, or the CRC of the
// fill of the search's second check, which one check in CHECK_FILLS reads.
// The check fails under the word under test and again, on the same fill,
// under the word the handheld started with: the search stops there, with
// the power-on word back in force, the state file marked stopped, the
// startup copy gone and the screen saying so; it does not walk down.
TEST(SearchStopDamaged, AConstantGoneWrongStopsTheSearch) {
    auto engines = zt::allEngines();
    if (engines.size() < 2) {
        GTEST_SKIP() << "needs zorpa.tns under the ARM engine";
    }
    struct Case {
        const char* what;
        const uint32_t* table;
        size_t words;
        size_t flipped; // the word of the table given a wrong bit
    };
    const Case cases[] = {
        {"the kernel's expected block", CHECK_KERNEL_END, MIX_WORDS, 0},
        {"the second check's fill CRC", CHECK_FILL_CRCS, CHECK_FILLS, 2},
    };
    for (const Case& c : cases) {
        for (Model model : {Model::Colour, Model::Grey}) {
            SCOPED_TRACE(std::string(c.what) + ", " + sim::modelName(model));
            expectDamagedStop(engines[1], model, c.table, c.words, c.flipped);
        }
    }
}

} // namespace
