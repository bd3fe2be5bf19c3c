// The program on the handhelds beyond the grey-scale model and the CX, on
// every engine (see scenario.h): the CX II, whose clock controller is not at
// 0x900B0000, is refused without a single access there; the CM is a colour
// handheld like the CX.
#include "scenario.h"

#include "display/console.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "zorpa_version.h"

#include <algorithm>

using sim::Event;
using sim::Model;
using zt::Sim;

namespace {

// Counts the changes of the file store from its making on (the test's own
// set-up comes before).
class FileChanges {
  public:
    explicit FileChanges(sim::Device& dev) : dev_(dev) {
        id_ = dev.addObserver([this](const Event& e) {
            count_ += e.kind == Event::Kind::FileCreated || e.kind == Event::Kind::FileWritten ||
                      e.kind == Event::Kind::FileRemoved || e.kind == Event::Kind::DirCreated ||
                      e.kind == Event::Kind::DirRemoved;
        });
    }
    ~FileChanges() { dev_.removeObserver(id_); }
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;
    int count() const { return count_; }

  private:
    sim::Device& dev_;
    int id_ = 0;
    int count_ = 0;
};

// The background picture as the colour model's frame holds it.
std::vector<uint8_t> colourBackground() {
    zt::Handheld hh(Model::Colour);
    initScr();
    std::vector<uint8_t> buffer(BUFFER_BYTES_COLOUR);
    dispBufImgRGB(buffer.data(), 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    return buffer;
}

// The background with "zorpa VERSION" written on the console's line `line`
// (from 0), as the colour model's frame holds it.
std::vector<uint8_t> colourVersionLine(int32_t line) {
    std::vector<uint8_t> buffer = colourBackground();
    zt::Handheld hh(Model::Colour);
    initScr();
    resetConsole();
    for (int32_t i = 0; i < line; i++) {
        displnBuf(buffer.data(), "", 0, 1);
    }
    displnBuf(buffer.data(), "zorpa " ZORPA_VERSION, 0, 1);
    return buffer;
}

class EngineScenario : public ::testing::TestWithParam<zt::EngineChoice> {
  protected:
    std::unique_ptr<Sim> make(Model model) {
        return std::make_unique<Sim>(GetParam(), model, sim::KeypadKind::Touchpad);
    }
};

// Launched from the file browser on a CX II: one frame, the background with
// the message on the console's eighth and ninth lines, then Esc ends the
// program with 0. Nothing reaches the converter at 0x900B0000, no file is
// written.
TEST_P(EngineScenario, CxIiLaunchedShowsTheRefusal) {
    std::vector<uint8_t> background = colourBackground();
    auto s = make(Model::CX2);
    s->writeState(StateRecord{0x00109002, 0, 0, 0, 0});
    FileChanges changes(s->dev());
    s->run("launch");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Running) << s->dev().faultReason();
    EXPECT_EQ(s->dev().frames(), 1);

    ASSERT_EQ(s->dev().frameBytes(), background.size());
    const uint8_t* frame = s->dev().frame();
    const size_t rowBytes = SCREEN_WIDTH * 2;
    // Console lines are 12 pixels high; the text starts on the eighth.
    const size_t textTop = 7 * 12 * rowBytes;
    const size_t textEnd = 9 * 12 * rowBytes;
    EXPECT_TRUE(std::equal(frame, frame + textTop, background.begin()));
    EXPECT_FALSE(std::equal(frame + textTop, frame + textEnd, background.begin() + textTop));
    // Under the message, after a blank line, the version of the program
    // that refused the handheld.
    std::vector<uint8_t> version = colourVersionLine(10);
    const size_t versionTop = 10 * 12 * rowBytes;
    const size_t versionEnd = 11 * 12 * rowBytes;
    EXPECT_TRUE(std::equal(frame + versionTop, frame + versionEnd, version.begin() + versionTop));

    s->run("press right\npress enter\npress var");
    EXPECT_EQ(s->dev().frames(), 1);
    s->run("press esc");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().exitCode(), 0);
    EXPECT_EQ(s->dev().clockPageAccesses(), 0);
    EXPECT_TRUE(s->dev().clockWrites().empty());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(s->state()->config, 0x00109002);
}

// At power-on on a CX II the program ends at once with 0, drawing and
// writing nothing. A search's startup copy removes itself and its folder but
// leaves the record, whose words may belong to another handheld.
TEST_P(EngineScenario, CxIiAtPowerOnDoesNothing) {
    struct Case {
        const char* what;
        const char* installed;
        std::optional<StateRecord> record;
        bool removesItself;
    };
    const Case cases[] = {
        {"saved word", "/documents/ndless/startup/zorpa.tns", StateRecord{0x00109002, 0, 0, 0, 0},
         false},
        {"no state file", "/documents/ndless/startup/zorpa.tns", std::nullopt, false},
        {"search copy", STARTUP_COPY_PATH, StateRecord{0x00561002, 3, 0x00621002, 0, 204}, true},
        {"search copy without a record", STARTUP_COPY_PATH, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = make(Model::CX2);
        s->install(c.installed);
        if (c.record) {
            s->writeState(*c.record);
        }
        auto before = s->file(STATE_FILE_PATH);
        FileChanges changes(s->dev());
        s->run("power-on");
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        EXPECT_EQ(s->dev().exitCode(), 0);
        EXPECT_EQ(s->dev().frames(), 0);
        EXPECT_EQ(s->dev().clockPageAccesses(), 0);
        EXPECT_EQ(s->file(STATE_FILE_PATH), before);
        EXPECT_EQ(s->dev().store().exists(c.installed), !c.removesItself);
        EXPECT_FALSE(s->dev().store().exists(STARTUP_COPY_DIR));
        EXPECT_TRUE(s->dev().store().exists(STARTUP_DIR_PATH));
        // The copy and its folder.
        EXPECT_EQ(changes.count(), c.removesItself ? 2 : 0);
    }
}

// Under the launcher's compatibility mode every start waits behind its
// modal dialog, the startup copy's too: the program has not begun while it
// shows, a key that does not close it does nothing, and the program starts
// only once the key that closed it is up again, never seeing it (the Enter
// that closed it applies nothing). The program's frame copies read the
// frame register, each an access the launcher emulates, counted across
// launches until the controller is mapped back after 12.
// A program file that does not declare the 240x320 panel (those of before)
// gets this at every start.
TEST_P(EngineScenario, CompatibilityDialogHoldsEveryStart) {
    for (Model model : {Model::CXW, Model::CX2}) {
        SCOPED_TRACE(sim::modelName(model));
        auto s = std::make_unique<Sim>(zt::makeUndeclaredEngineFor(GetParam()), model,
                                       sim::LAUNCHER_REVISION_DEFAULT, sim::KeypadKind::Touchpad);
        sim::Session& session = s->session();
        session.launch();
        EXPECT_EQ(s->dev().dialog(), sim::COMPATIBILITY_DIALOG);
        session.press(sim::Key::Two);
        session.hold(sim::Key::Enter);
        EXPECT_EQ(s->dev().dialog(), "");
        EXPECT_EQ(s->dev().frames(), 0) << "the program waits until no key is down";
        session.release(sim::Key::Enter);
        ASSERT_EQ(s->dev().runState(), sim::RunState::Running) << s->dev().faultReason();
        EXPECT_EQ(s->dev().frames(), 1);
        EXPECT_TRUE(s->dev().clockWrites().empty());
        // The screen's set-up and the first frame copy each read the frame
        // register once.
        EXPECT_EQ(s->dev().lcdEmulatedAccesses(), model == Model::CX2 ? 3 + 2 : 2);
        s->run("press esc");
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);

        // At power-on the startup copy waits behind the dialog too.
        s->install("/documents/ndless/startup/zorpa.tns");
        s->writeState(StateRecord{0x00109002, 0, 0, 0, 0});
        session.powerOn();
        EXPECT_EQ(s->dev().dialog(), sim::COMPATIBILITY_DIALOG);
        EXPECT_TRUE(s->dev().clockWrites().empty());
        session.press(sim::Key::Esc);
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        EXPECT_EQ(s->dev().clockWrites().empty(), model == Model::CX2);

        // Launches go on counting until the controller is mapped back.
        for (int launch = 0; launch < 12; ++launch) {
            s->run("launch\npress esc");
        }
        EXPECT_EQ(s->dev().lcdEmulatedAccesses(), 12);
        EXPECT_FALSE(s->dev().lcdEmulated());
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
    }
}

// The power-on apply's 1 ms settle, begun at every phase of the OS's tick
// (the time a start finds it at: only waits move virtual time, and the
// power-on apply waits only in the settle after its clock write): at least
// 1 ms (33 ticks of 32768 Hz) from the start to the program's end on every
// engine, though the SP804 shows its Load only at the next tick.
TEST_P(EngineScenario, PowerOnSettleLastsAMillisecondAtEveryPhaseOfTheTick) {
    struct Case {
        Model model;
        int32_t saved;
        uint64_t phases;
    };
    const Case cases[] = {{Model::Colour, 0x00109002, 329}, {Model::Grey, 0x00142002, 10}};
    for (const Case& c : cases) {
        for (uint64_t phase = 0; phase < c.phases; ++phase) {
            SCOPED_TRACE(sim::modelName(c.model) + " phase " + std::to_string(phase));
            auto s = make(c.model);
            s->install("/documents/ndless/startup/zorpa.tns");
            s->writeState(StateRecord{c.saved, 0, 0, 0, 0});
            s->dev().elapse(phase);
            s->run("power-on");
            ASSERT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
            ASSERT_EQ(s->dev().clockInForce(), static_cast<uint32_t>(c.saved));
            EXPECT_GE(s->dev().virtualTime() - phase, 33u);
            EXPECT_LE(s->dev().virtualTime() - phase, 4u * 33u);
        }
    }
}

// The CM is a colour handheld: the same keys give the same frames, clock
// writes and state file as on the CX, and its power-on applies the word.
TEST_P(EngineScenario, CmRunsAsTheCx) {
    struct Outcome {
        std::vector<uint64_t> frames;
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        std::optional<std::vector<uint8_t>> state;
        uint32_t inForce;
    };
    auto runOn = [&](Model model) {
        auto s = make(model);
        s->run("launch\npress left\npress down\npress minus\npress enter\npress var\npress esc");
        s->install("/documents/ndless/startup/zorpa.tns");
        s->run("reset");
        Outcome o{s->dev().frameHashes(), {}, s->file(STATE_FILE_PATH), s->dev().clockInForce()};
        for (const auto& w : s->dev().clockWrites()) {
            o.writes.push_back({w.address, w.value});
        }
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        return o;
    };
    Outcome cx = runOn(Model::Colour);
    Outcome cm = runOn(Model::CM);
    EXPECT_EQ(cm.frames, cx.frames);
    EXPECT_EQ(cm.writes, cx.writes);
    EXPECT_EQ(cm.state, cx.state);
    EXPECT_EQ(cm.inForce, cx.inForce);
    // The saved word went in force at the power-on after the reset.
    ASSERT_TRUE(cm.state);
    EXPECT_NE(cm.inForce, sim::powerOnClock(Model::CM));
}

} // namespace

namespace zt {
// Names the engine in failure messages.
inline void PrintTo(const EngineChoice& engine, std::ostream* os) {
    *os << engine.name;
}
} // namespace zt

namespace {

INSTANTIATE_TEST_SUITE_P(Engines, EngineScenario, ::testing::ValuesIn(zt::allEngines()),
                         [](const ::testing::TestParamInfo<zt::EngineChoice>& info) {
                             return info.param.name;
                         });

} // namespace
