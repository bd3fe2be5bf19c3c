// The program on both of the launcher's loaders, on every engine (see
// scenario.h): through its Zehn header, which declares the 240x320 panel,
// the CX of hardware W and the CX II start it with no dialog, and the CX of
// hardware W shows the CX's picture, transposed in its frame; a copy cut
// short, and a launcher that predates Zehn, take the plain loader.
#include "scenario.h"

#include "common/program_file.h"
#include "sim/device/zehn_loader.h"

using sim::Event;
using sim::Model;
using zt::Sim;

namespace {

// Counts the launcher's dialogs and message boxes from its making on.
class Dialogs {
  public:
    explicit Dialogs(sim::Device& dev) : dev_(dev) {
        id_ = dev.addObserver([this](const Event& e) {
            if (e.kind == Event::Kind::Dialog) {
                texts.push_back(e.text);
            }
        });
    }
    ~Dialogs() { dev_.removeObserver(id_); }
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;
    std::vector<std::string> texts;

  private:
    sim::Device& dev_;
    int id_ = 0;
};

class ZehnScenario : public ::testing::TestWithParam<zt::EngineChoice> {
  protected:
    std::unique_ptr<Sim> make(Model model, int32_t freezeAt = 0,
                              int32_t revision = sim::LAUNCHER_REVISION_DEFAULT) {
        return std::make_unique<Sim>(zt::makeEngineFor(GetParam()), model, revision,
                                     sim::KeypadKind::Touchpad, freezeAt);
    }
};

// The screen as the user sees it at each step of a short session.
std::vector<std::vector<uint8_t>> pictures(Sim& s) {
    std::vector<std::vector<uint8_t>> out;
    for (const char* step : {"launch", "press up", "press plus", "press shift", "press 2"}) {
        s.run(step);
        EXPECT_EQ(s.dev().runState(), sim::RunState::Running) << step << s.dev().faultReason();
        out.push_back(s.dev().shownFrame());
    }
    return out;
}

} // namespace

// Every start on the CX of hardware W and the CX II, a launch, the power-on
// apply and a search's steps after its resets, shows no dialog: the program
// came in through its Zehn header, which declares the panel.
TEST_P(ZehnScenario, NoDialogAtAnyStartOnTheNewerPanels) {
    for (Model model : {Model::CXW, Model::CX2}) {
        SCOPED_TRACE(sim::modelName(model));
        auto s = make(model, 204);
        Dialogs dialogs(s->dev());
        s->session().launch();
        ASSERT_EQ(s->dev().runState(), sim::RunState::Running) << s->dev().faultReason();
        EXPECT_EQ(s->dev().programLoad().path, sim::LoadPath::Zehn);
        EXPECT_FALSE(s->dev().lcdEmulated());
        EXPECT_EQ(s->dev().frames(), 1);
        s->session().press(sim::Key::Esc);
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();

        // The power-on apply of a saved word, silent.
        s->install("/documents/ndless/startup/zorpa.tns");
        s->writeState(StateRecord{0x00109002, 0, 0, 0, 0});
        s->session().powerOn();
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        EXPECT_EQ(s->dev().clockInForce(),
                  model == Model::CX2 ? sim::powerOnClock(model) : 0x00109002u);
        EXPECT_EQ(s->dev().frames(), 1);
        EXPECT_TRUE(dialogs.texts.empty()) << dialogs.texts.front();
    }
    // A search with its freezes and resets on the CX of hardware W: the
    // result of the CX (ColourScenario.WorkedSearchExample), and no dialog.
    auto s = make(Model::CXW, 204);
    Dialogs dialogs(s->dev());
    s->install("/documents/ndless/startup/zorpa.tns");
    s->session().powerOn();
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen) << s->dev().faultReason();
    s->session().reset();
    ASSERT_EQ(s->dev().runState(), sim::RunState::Frozen) << s->dev().faultReason();
    s->session().reset();
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
    EXPECT_EQ(s->dev().freezes(), 2);
    EXPECT_EQ(s->dev().clockInForce(), 0x00302002u);
    EXPECT_FALSE(s->startupCopyPresent());
    EXPECT_TRUE(dialogs.texts.empty());
}

// The CX of hardware W shows, pixel for pixel, the CX's picture: its frame
// holds it transposed, one copy a pass.
TEST_P(ZehnScenario, TheNativePanelShowsTheColourPicture) {
    auto cx = make(Model::Colour);
    auto w = make(Model::CXW);
    std::vector<std::vector<uint8_t>> expected = pictures(*cx);
    std::vector<std::vector<uint8_t>> shown = pictures(*w);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i] == expected[i]) << "step " << i;
    }
    EXPECT_EQ(w->dev().frames(), cx->dev().frames());
    EXPECT_TRUE(w->dev().panelTransposed());
    const uint8_t* frame = w->dev().frame();
    EXPECT_FALSE(std::equal(frame, frame + w->dev().frameBytes(), expected.back().begin()))
        << "the frame itself is transposed";
    // The CX II's panel runs natively at 320x240: no transposition.
    auto cx2 = make(Model::CX2);
    cx2->run("launch");
    EXPECT_FALSE(cx2->dev().panelTransposed());
    EXPECT_EQ(cx2->dev().frames(), 1);
}

// The refusal on the CX II, started natively: its screen, no dialog.
TEST_P(ZehnScenario, TheCxIiRefusalWithoutDialog) {
    auto s = make(Model::CX2);
    Dialogs dialogs(s->dev());
    s->run("launch");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Running) << s->dev().faultReason();
    EXPECT_EQ(s->dev().frames(), 1);
    EXPECT_EQ(s->dev().clockPageAccesses(), 0);
    s->run("press esc");
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_TRUE(dialogs.texts.empty());
}

// A startup copy cut short by a reset, at its first chunk and further on:
// the Zehn loader refuses it (a short read), the plain loader runs it, and
// its start-up check removes it, touching no clock; on the CX of hardware W
// the plain loader's start comes behind the compatibility dialog.
TEST_P(ZehnScenario, ACopyCutShortTakesThePlainLoaderAndRemovesItself) {
    for (Model model : {Model::Colour, Model::CXW}) {
        for (size_t cut : {size_t(PROGRAM_EARLY_BYTES), size_t(20 * PROGRAM_EARLY_BYTES)}) {
            SCOPED_TRACE(sim::modelName(model) + " cut at " + std::to_string(cut));
            auto s = make(model);
            std::vector<uint8_t> file = s->programFile();
            if (cut >= file.size()) {
                continue; // the native engine's stand-in is short
            }
            file.resize(cut);
            s->writeFile(STARTUP_COPY_PATH, file);
            s->writeState(StateRecord{0x00109002, 0, 0, 0, 0});
            Dialogs dialogs(s->dev());
            s->run("power-on");
            EXPECT_EQ(s->dev().programLoad().path, sim::LoadPath::Plain);
            EXPECT_FALSE(s->dev().store().exists(STARTUP_COPY_PATH));
            EXPECT_TRUE(s->dev().clockWrites().empty());
            EXPECT_EQ(dialogs.texts.size(), model == Model::CXW ? 1u : 0u);
            EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        }
    }
}

// A launcher that predates Zehn runs the file as a plain program: the
// power-on apply as ever, and on the CX of hardware W behind the dialog.
TEST_P(ZehnScenario, ALauncherBeforeZehnTakesThePlainLoader) {
    for (Model model : {Model::Colour, Model::CXW}) {
        SCOPED_TRACE(sim::modelName(model));
        auto s = make(model, 0, sim::LAUNCHER_REVISION_ZEHN - 1);
        Dialogs dialogs(s->dev());
        s->install("/documents/ndless/startup/zorpa.tns");
        s->writeState(StateRecord{0x00109002, 0, 0, 0, 0});
        s->run("power-on");
        EXPECT_EQ(s->dev().programLoad().path, sim::LoadPath::Plain);
        EXPECT_EQ(s->dev().runState(), sim::RunState::Returned) << s->dev().faultReason();
        EXPECT_EQ(s->dev().clockInForce(), 0x00109002u);
        EXPECT_EQ(dialogs.texts.size(), model == Model::CXW ? 1u : 0u);
        s->run("launch");
        EXPECT_EQ(s->dev().frames(), 1);
        EXPECT_FALSE(s->dev().panelTransposed());
    }
}

// Revision 2004 has the LCD type service, which says 240x320 on the CX of
// hardware W, and loads Zehn programs, but does not know the declaration:
// the program runs under the compatibility mode and must not transpose.
TEST_P(ZehnScenario, ALauncherThatDoesNotKnowTheDeclaration) {
    auto s = make(Model::CXW, 0, sim::LAUNCHER_REVISION_HWW_FLAG - 1);
    Dialogs dialogs(s->dev());
    s->run("launch");
    ASSERT_EQ(s->dev().runState(), sim::RunState::Running) << s->dev().faultReason();
    EXPECT_EQ(s->dev().programLoad().path, sim::LoadPath::Zehn);
    EXPECT_EQ(dialogs.texts, std::vector<std::string>{sim::COMPATIBILITY_DIALOG});
    EXPECT_FALSE(s->dev().panelTransposed());
    EXPECT_EQ(s->dev().frames(), 1);
    auto cx = make(Model::Colour);
    cx->run("launch");
    EXPECT_TRUE(s->dev().shownFrame() == cx->dev().shownFrame());
}

// Holding CAT as the program starts shows its information box, and the
// program does not run.
TEST_P(ZehnScenario, HoldingCatShowsTheInformationBox) {
    auto s = make(Model::CXW);
    Dialogs dialogs(s->dev());
    s->dev().holdCat(true);
    s->session().launch();
    ASSERT_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], sim::informationBox(s->dev().programLoad()));
    EXPECT_EQ(s->dev().dialog(), dialogs.texts[0]);
    s->session().press(sim::Key::Enter);
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().frames(), 0);
    s->dev().holdCat(false);
    s->run("launch");
    EXPECT_EQ(s->dev().frames(), 1);
    s->run("press esc");
    // The same from a script, whose dialogs Enter closes.
    s->run("hold cat\nlaunch");
    EXPECT_EQ(dialogs.texts.size(), 2u);
    EXPECT_EQ(s->dev().runState(), sim::RunState::Returned);
    EXPECT_EQ(s->dev().frames(), 1);
    s->run("release cat\nlaunch");
    EXPECT_EQ(s->dev().frames(), 2);
    std::istringstream script("hold cat\nrelease cat\n");
    auto commands = sim::parseScript(script, "cat");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(sim::commandText(commands[0]), "hold cat");
    EXPECT_EQ(sim::commandText(commands[1]), "release cat");
}

// On the native 240x320 panel what the panel would not show right is a
// fault: the picture copied untransposed, an LCD timing register written.
TEST(ZehnDevice, TheNativePanelRefusesWhatItWouldNotShowRight) {
    std::vector<uint8_t> file = sim::standInProgramFile("stand-in\n", ZORPA_VERSION);
    std::vector<uint8_t> picture(sim::hw::FRAME_BYTES_COLOUR, 0x12);
    for (Model model : {Model::CXW, Model::CX2}) {
        SCOPED_TRACE(sim::modelName(model));
        zt::TempDir store;
        sim::Device d(zt::configFor(model, store.path()));
        d.beginBoot(false);
        ASSERT_TRUE(d.launcherStart(file));
        d.copyMem(d.hostPointer(d.frameAddress(), d.frameBytes()), picture.data(),
                  uint32_t(picture.size()));
        EXPECT_EQ(d.runState(),
                  model == Model::CXW ? sim::RunState::Fault : sim::RunState::Running);
        if (model == Model::CXW) {
            EXPECT_NE(d.faultReason().find("untransposed"), std::string::npos) << d.faultReason();
        }
        sim::Device t(zt::configFor(model, store.path()));
        t.beginBoot(false);
        ASSERT_TRUE(t.launcherStart(file));
        t.write32(sim::hw::LCD, 1);
        EXPECT_EQ(t.runState(), sim::RunState::Fault);
        EXPECT_NE(t.faultReason().find("LCD timing register"), std::string::npos)
            << t.faultReason();
    }
}

namespace {

INSTANTIATE_TEST_SUITE_P(Engines, ZehnScenario, ::testing::ValuesIn(zt::allEngines()),
                         [](const ::testing::TestParamInfo<zt::EngineChoice>& info) {
                             return info.param.name;
                         });

} // namespace
