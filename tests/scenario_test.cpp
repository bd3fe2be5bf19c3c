// The program as a whole on the simulated handheld, every scenario on every
// engine (see scenario.h).
#include "scenario.h"

#include <algorithm>
#include <thread>
#include <vector>

using sim::Model;
using zt::Sim;

namespace {

using zt::wordsPutInForce;

// True when the LCD shows the OS's screen (the cleared screen stands for it).
bool showsOsScreen(const sim::Device& dev) {
    const uint8_t* f = dev.frame();
    uint8_t clear = sim::modelClearByte(dev.model());
    return std::all_of(f, f + dev.frameBytes(), [clear](uint8_t b) { return b == clear; });
}

class Scenario : public ::testing::TestWithParam<zt::ScenarioParam> {
  protected:
    Model model() const { return GetParam().model; }
    bool colour() const { return sim::colourScreen(model()); }
    std::unique_ptr<Sim> make(sim::KeypadKind keypad = sim::KeypadKind::Clickpad,
                              int32_t freezeAt = 0, uint32_t clock = 0) {
        return std::make_unique<Sim>(GetParam().engine, model(), keypad, freezeAt, clock);
    }
};

class ColourScenario : public Scenario {};
class BothModelScenario : public Scenario {};
// The search, the power-on apply and the launch on every model the program
// changes the clock of: the CM and the CX of hardware W (its launcher's
// compatibility mode, dialog included) as well.
class EveryModelScenario : public Scenario {};

// The search as the user sees it: the program copied into the startup folder,
// no state file, a handheld that freezes at 204 MHz and up.
TEST_P(ColourScenario, WorkedSearchExample) {
    auto s = make(sim::KeypadKind::Touchpad, 204);
    s->install("/documents/ndless/startup/zorpa.tns");

    // Power-on: the search starts at Base 132 (the CPU of the start word) and
    // climbs one step a pass until 204 freezes.
    s->run("power-on");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
    EXPECT_TRUE(s->startupCopyPresent());
    EXPECT_EQ(*s->file(STARTUP_COPY_PATH), s->programFile());
    std::vector<int32_t> tested;
    auto words = wordsPutInForce(s->dev());
    for (size_t i = 1; i < words.size(); i += 2) {
        tested.push_back(sim::frequenciesOf(Model::Colour, words[i]).base);
    }
    std::vector<int32_t> climb;
    for (int b = 132; b <= 204; b += 6) {
        climb.push_back(b);
    }
    EXPECT_EQ(tested, climb);
    // Between test words the start word is back in force while the record is written.
    for (size_t i = 0; i < words.size(); i += 2) {
        EXPECT_EQ(words[i], 0x00561002u) << i;
    }
    // Every clock write happens with interrupts enabled (state 0).
    for (const auto& w : s->dev().clockWrites()) {
        EXPECT_EQ(w.interrupts, 0);
    }
    auto r = s->state();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, 3);
    EXPECT_EQ(sim::frequenciesOf(Model::Colour, r->testConfig).base, 204);
    EXPECT_EQ(r->baseCeiling, 0);
    EXPECT_EQ(r->freezeBase, 0);

    // First reset: the freeze is remembered and the word retried.
    s->run("reset");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
    r = s->state();
    EXPECT_EQ(r->phase, 3);
    EXPECT_EQ(sim::frequenciesOf(Model::Colour, r->testConfig).base, 204);
    EXPECT_EQ(r->baseCeiling, 0);
    EXPECT_EQ(r->freezeBase, 204);

    // Second reset: confirmed; the search settles two steps below, removes
    // its copy, and the original startup program then applies the result.
    s->run("reset");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().freezes(), 2);
    EXPECT_EQ(s->dev().boots(), 3);
    auto bytes = s->file(STATE_FILE_PATH);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 20u);
    r = s->state();
    EXPECT_EQ(r->config, 0x00302002);
    EXPECT_EQ(r->phase, 0);
    EXPECT_EQ(r->testConfig, 0x00302002);
    EXPECT_EQ(r->baseCeiling, 204);
    EXPECT_EQ(r->freezeBase, 0);
    EXPECT_FALSE(s->startupCopyPresent());
    EXPECT_FALSE(s->dev().store().exists(STARTUP_COPY_DIR));
    EXPECT_TRUE(s->dev().store().exists(STARTUP_DIR_PATH));
    EXPECT_EQ(s->dev().clockInForce(), 0x00302002u);
    EXPECT_EQ(s->inForce().base, 192);
    // The settled search has returned to the OS, whose screen is shown.
    EXPECT_TRUE(showsOsScreen(s->dev()));

    // Later power-ons apply the result at once, drawing nothing.
    int frames = s->dev().frames();
    s->run("reset");
    EXPECT_EQ(s->dev().clockInForce(), 0x00302002u);
    EXPECT_EQ(s->dev().frames(), frames);
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
}

// A search begun by the startup copy itself: its own file must stay whole.
// (During a search the CPU runs at Base on the colour model and at Base / 2
// on the grey-scale model, whose CPU divisor cannot go below 2.)
TEST_P(EveryModelScenario, SearchWhoseStartupCopyIsTheRunningProgram) {
    auto s = make(sim::KeypadKind::Clickpad, colour() ? 250 : 130);
    s->install(STARTUP_COPY_PATH);
    s->run("power-on");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
    EXPECT_EQ(*s->file(STARTUP_COPY_PATH), s->programFile());
    s->run("reset\nreset");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    auto r = s->state();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, 0);
    EXPECT_EQ(r->config, r->testConfig);
    EXPECT_FALSE(s->startupCopyPresent());
    EXPECT_LT(s->inForce().cpu, colour() ? 250 : 130);
}

// Power-on with a saved word and no search: the word goes in force and the
// program ends without drawing.
TEST_P(EveryModelScenario, PowerOnAppliesTheSavedWord) {
    auto s = make();
    s->install("/documents/ndless/startup/zorpa.tns");
    int32_t saved = colour() ? 0x00109002 : 0x00142002;
    s->writeState(StateRecord{saved, 0, 0, 0, 0});
    s->run("power-on");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().exitCode(), 0);
    EXPECT_EQ(s->dev().clockInForce(), static_cast<uint32_t>(saved));
    EXPECT_EQ(s->dev().frames(), 0);
}

// A damaged state file must not stop the clocks at every power-on: a saved
// word that stops the clock (Base 0 MHz, a zero divisor) is not applied. A
// word that only reads 0 whole MHz runs, slowly: it is the user's, applied.
TEST_P(EveryModelScenario, PowerOnAppliesEveryWordThatRuns) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool applied;
    };
    auto record = [](uint32_t word) {
        std::vector<uint8_t> bytes(20, 0);
        std::memcpy(bytes.data(), &word, 4);
        return bytes;
    };
    std::vector<Case> cases{
        {"empty file", {}, false},
        {"all zero", std::vector<uint8_t>(20, 0), false},
    };
    if (colour()) {
        cases.push_back({"Base step 0", record(0x00001002u), false});
        cases.push_back({"CPU divisor 0", record(0x00109000u), false});
        // Base 6 MHz over CPU divisor 8: 0.75 MHz.
        cases.push_back({"CPU below 1 MHz", record(0x00009008u), true});
        // Base 12 MHz, CPU 6 MHz, AHB divisor 8: 0.75 MHz.
        cases.push_back({"AHB below 1 MHz", record(0x00017002u), true});
    } else {
        cases.push_back({"CPU divisor 0", record(0x00140000u), false});
        cases.push_back({"AHB divisor 0", record(0x00140002u), false});
        // The fixed 27 MHz over CPU divisor 254.
        cases.push_back({"CPU below 1 MHz", record(0x000011FEu), true});
        // 300 MHz over 254 is 1 MHz; AHB divisor 7.
        cases.push_back({"AHB below 1 MHz", record(0x000070FEu), true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = make();
        s->install("/documents/ndless/startup/zorpa.tns");
        s->writeFile(STATE_FILE_PATH, c.file);
        s->run("power-on");
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
        EXPECT_EQ(s->dev().frames(), 0);
        uint32_t saved = 0;
        if (c.file.size() >= sizeof saved) {
            std::memcpy(&saved, c.file.data(), sizeof saved);
        }
        EXPECT_EQ(s->dev().clockInForce(), c.applied ? saved : sim::powerOnClock(model()));
        EXPECT_EQ(s->dev().clockWrites().empty(), !c.applied);
    }
}

// An ordinary launch shows the start word; the load key brings the saved one
// and only the apply key puts it in force.
TEST_P(EveryModelScenario, LaunchShowsStartWordAndLoadBringsTheSavedOne) {
    auto s = make();
    int32_t saved = colour() ? 0x00109002 : 0x00142002;
    s->writeState(StateRecord{saved, 0, 0, 0, 0});
    s->run("launch");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Running);
    EXPECT_EQ(s->dev().frames(), 1);
    s->run("press enter");
    EXPECT_EQ(s->dev().clockInForce(), sim::powerOnClock(model()));
    s->run("press shift");
    EXPECT_EQ(s->dev().frames(), 3);
    EXPECT_EQ(s->dev().clockInForce(), sim::powerOnClock(model()));
    s->run("press enter");
    EXPECT_EQ(s->dev().clockInForce(), static_cast<uint32_t>(saved));
    s->run("press esc");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().exitCode(), 0);
    // The state file is not written at the end.
    EXPECT_EQ(s->state()->config, saved);
}

// An empty state file loads as an all-zero record, and its word 0 stops the
// clock: loading and saving it puts nothing in force; only the user's apply
// key does, as it does any word the panel shows. Each program start tells how
// it began (a launch here, a power-on below), which is how a run's clock
// writes are told apart from the user's own apply.
TEST_P(BothModelScenario, EmptyStateFileLoadedIsPutInForceOnlyByTheApplyKey) {
    auto s = make();
    s->writeFile(STATE_FILE_PATH, {});
    s->run("launch\npress 8\npress shift\npress shift\npress var");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Running);
    EXPECT_TRUE(wordsPutInForce(s->dev()).empty());
    EXPECT_EQ(s->file(STATE_FILE_PATH)->size(), 20u);
    EXPECT_EQ(s->state()->config, 0);
    s->run("press 5");
    EXPECT_EQ(wordsPutInForce(s->dev()), std::vector<uint32_t>{0u});
    // At power-on the saved word that stops the clock is not applied.
    s->run("press esc");
    s->install("/documents/ndless/startup/zorpa.tns");
    s->run("power-on");
    EXPECT_EQ(wordsPutInForce(s->dev()), std::vector<uint32_t>{0u});
    std::vector<bool> atPowerOn;
    for (const auto& e : s->dev().events()) {
        if (e.kind == sim::Event::Kind::ProgramStart) {
            atPowerOn.push_back(e.atPowerOn);
        }
    }
    EXPECT_EQ(atPowerOn, (std::vector<bool>{false, true}));
}

// The save key writes the record; with the folder missing nothing is written
// and the program goes on.
TEST_P(BothModelScenario, SaveKeyWritesTheWordOnThePanel) {
    auto s = make();
    s->run("launch\npress right\npress var");
    auto r = s->state();
    ASSERT_TRUE(r);
    EXPECT_EQ(s->file(STATE_FILE_PATH)->size(), 20u);
    EXPECT_NE(r->config, static_cast<int32_t>(sim::powerOnClock(model())));
    EXPECT_EQ(r->phase, 0);

    // The program runs; then its folder, which holds the state file, goes.
    auto t = make();
    t->run("launch");
    ASSERT_TRUE(t->dev().store().remove("/documents/ndless/zorpa.tns"));
    ASSERT_TRUE(t->dev().store().removeDir("/documents/ndless"));
    t->run("press var\npress right\npress enter");
    EXPECT_FALSE(t->dev().store().exists("/documents/ndless"));
    EXPECT_EQ(t->dev().runState(), sim::RunState::Running);
    EXPECT_EQ(t->dev().clockInForce(), static_cast<uint32_t>(r->config));
}

// Escape during a search leaves the record and the copy; an ordinary launch
// then goes on with the search, counting the start as a reset.
TEST_P(BothModelScenario, EscapeDuringSearchThenLaunchGoesOn) {
    auto s = make(sim::KeypadKind::Clickpad, colour() ? 222 : 130);
    s->install(STARTUP_COPY_PATH);
    s->run("power-on");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen);
    auto before = *s->state();
    // Held Esc at power-on skips the startup programs; held while the
    // program starts, it ends the program before its first pass.
    s->run("hold esc\nreset");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Off);
    s->run("launch");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_TRUE(s->startupCopyPresent());
    s->run("release esc\nlaunch");
    auto after = *s->state();
    EXPECT_EQ(after.freezeBase, sim::frequenciesOf(model(), before.testConfig).base);
}

// When the program returns, the OS redraws its own screen over the program's
// last frame, whichever way it ended (Esc on the panel, Esc held at start).
TEST_P(BothModelScenario, ReturnShowsTheOsScreen) {
    for (const char* ending : {"press esc", "hold esc\nlaunch"}) {
        SCOPED_TRACE(ending);
        auto s = make();
        s->run("launch");
        ASSERT_EQ(s->dev().runState(), sim::RunState::Running);
        EXPECT_FALSE(showsOsScreen(s->dev()));
        int frames = s->dev().frames();
        s->run(ending);
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
        EXPECT_EQ(s->dev().frames(), frames) << "the OS's screen is not a frame of the program";
        EXPECT_TRUE(showsOsScreen(s->dev()));
    }
}

// Up from Base selects AHB, down from AHB selects Base; the keys then step
// the selected row.
TEST_P(BothModelScenario, RowSelectionWraps) {
    auto s = make();
    s->run("launch\npress up\npress minus\npress enter");
    sim::Frequencies start = sim::frequenciesOf(model(), sim::powerOnClock(model()));
    EXPECT_EQ(s->inForce().base, start.base);
    EXPECT_LT(s->inForce().ahb, start.ahb);
    s->run("press down\npress minus\npress enter");
    EXPECT_LT(s->inForce().base, start.base);
}

// At a limit the key does nothing: no redraw.
TEST_P(BothModelScenario, StepAtItsLimitDoesNotRedraw) {
    // Colour: Base step 63 (378 MHz) is the top; grey: step 0 (300 MHz).
    auto s = make(sim::KeypadKind::Clickpad, 0, colour() ? 0x001F9002u : 0x00001002u);
    s->run("launch");
    int frames = s->dev().frames();
    s->run("press plus");
    EXPECT_EQ(s->dev().frames(), frames);
    s->run("press minus");
    EXPECT_EQ(s->dev().frames(), frames + 1);
}

// The touchpad's zones act as the arrows and the click as apply.
TEST_P(BothModelScenario, TouchpadZones) {
    auto s = make(sim::KeypadKind::Touchpad);
    sim::Frequencies start = sim::frequenciesOf(model(), sim::powerOnClock(model()));
    s->run("launch\npress left\npress click");
    EXPECT_LT(s->inForce().base, start.base);
    // A touch in a corner zone is no arrow: nothing changes.
    int frames = s->dev().frames();
    s->run("touch 10 10\nuntouch");
    EXPECT_EQ(s->dev().frames(), frames);
    // The up zone from the Base row selects AHB; left then lowers it.
    sim::Frequencies mid = s->inForce();
    s->run("touch 1164 1600\nuntouch\npress left\npress click");
    EXPECT_LT(s->inForce().ahb, mid.ahb);
    EXPECT_EQ(s->inForce().base, mid.base);
}

// Every start of the program begins with fresh memory: the selected row does
// not survive a relaunch.
TEST_P(BothModelScenario, RelaunchStartsAfresh) {
    auto s = make();
    s->run("launch\npress down\npress esc\nlaunch\npress minus\npress enter");
    sim::Frequencies start = sim::frequenciesOf(model(), sim::powerOnClock(model()));
    EXPECT_LT(s->inForce().base, start.base);
}

// The program runs on the thread that drives the session, on a stack of its
// own: every event of a run, frames and key reads included, comes on the
// caller's thread, so a key press from the window crosses no thread beyond
// the driver's.
TEST_P(ColourScenario, ProgramRunsOnTheThreadThatDrivesTheSession) {
    auto s = make();
    std::vector<std::thread::id> seen;
    s->dev().addObserver([&](const sim::Event&) { seen.push_back(std::this_thread::get_id()); });
    std::thread driver([&] { s->run("launch\npress down\npress up\npress esc"); });
    const std::thread::id driverId = driver.get_id();
    driver.join();
    ASSERT_GT(seen.size(), 3u);
    for (const auto& id : seen) {
        EXPECT_EQ(id, driverId);
    }
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
}

INSTANTIATE_TEST_SUITE_P(Engines, ColourScenario,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Colour})),
                         zt::scenarioName);
INSTANTIATE_TEST_SUITE_P(Engines, BothModelScenario,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Grey, Model::Colour})),
                         zt::scenarioName);
INSTANTIATE_TEST_SUITE_P(Engines, EveryModelScenario,
                         ::testing::ValuesIn(zt::scenarioParams({Model::Grey, Model::Colour,
                                                                 Model::CM, Model::CXW})),
                         zt::scenarioName);

} // namespace
