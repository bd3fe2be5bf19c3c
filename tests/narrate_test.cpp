// What happened, told: the narrator's lines for a whole search rehearsal,
// and for power-on starts that find a saved word waiting.
#include "fixture.h"
#include "scenario.h"

#include "sim/session/narrate.h"
#include "sim/engines/native_engine.h"
#include "sim/session/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sim::STATE_FILE;
const char STARTUP_PROGRAM[] = "/documents/ndless/startup/zorpa.tns";

// A session whose every event the narrator tells into `lines`.
struct Narrated {
    zt::TempDir store;
    std::unique_ptr<sim::Session> session;
    std::unique_ptr<sim::Narrator> narrator;
    std::vector<sim::Told> lines;

    explicit Narrated(int32_t freezeAt = 0, const zt::EngineChoice& engine = {"native", 0},
                      sim::Model model = sim::Model::Colour, int32_t errorsAt = 0,
                      bool declaresPanel = true) {
        sim::DeviceConfig config;
        config.model = model;
        config.storeDir = store.path();
        config.freezeAtMHz = freezeAt;
        config.errors.fromMHz = errorsAt;
        session = std::make_unique<sim::Session>(config, declaresPanel
                                                             ? zt::makeEngineFor(engine)
                                                             : zt::makeUndeclaredEngineFor(engine));
        narrator = std::make_unique<sim::Narrator>(session->device());
        session->device().addObserver([this](const sim::Event& e) {
            for (auto& t : narrator->tell(e)) {
                lines.push_back(t);
            }
        });
    }
    std::vector<std::string> announcements() {
        for (auto& t : narrator->finish()) {
            lines.push_back(t);
        }
        std::vector<std::string> out;
        for (const auto& t : lines) {
            if (t.announcement) {
                out.push_back(t.text);
            }
        }
        return out;
    }
};

std::vector<uint8_t> record(int32_t config, int32_t phase) {
    return sim::encodeStateFile(StateRecord{config, phase, 0, 0, 0});
}

TEST(Narrator, TellsAWholeSearchInPlainWords) {
    Narrated t(204);
    t.session->install(STARTUP_PROGRAM);
    t.session->powerOn();
    t.session->reset();
    t.session->reset();
    EXPECT_EQ(t.announcements(),
              (std::vector<std::string>{
                  "A start at power-on with no state file: the search begins",
                  "The search began: it raises Base one step a pass, from 132 MHz",
                  "The handheld froze at Base 204 MHz (word 0x00313002): press reset to go on",
                  "Reset detected during the search: the program recovers (word under test "
                  "0x00313002, Base 204 MHz)",
                  "The freeze at Base 204 MHz is tried once more",
                  "The handheld froze at Base 204 MHz (word 0x00313002): press reset to go on",
                  "Reset detected during the search: the program recovers (word under test "
                  "0x00313002, Base 204 MHz)",
                  "The search stepped back below Base 204 MHz",
                  "The search settled at Base 192 MHz (word 0x00302002)",
              }));
    // Each pass of the first boot's climb is told with its record: the word
    // under test one Base step (6 MHz) above the last, from 132 to 204 MHz.
    std::vector<int> bases;
    for (const auto& line : t.lines) {
        if (sim::toldLine(line).rfind("[boot 1] file ", 0) == 0 &&
            line.text.find("zorpa.cfg.tns (20 bytes): phase searching") != std::string::npos) {
            size_t at = line.text.find("test word 0x");
            ASSERT_NE(at, std::string::npos) << line.text;
            bases.push_back(std::stoi(line.text.substr(line.text.find("(Base ", at) + 6)));
        }
    }
    std::vector<int> climb;
    for (int base = 132; base <= 204; base += 6) {
        climb.push_back(base);
    }
    EXPECT_EQ(bases, climb);
}

// A handheld made new in place (the window's Fresh, a saved state loaded)
// is told as a new one: the errors the self-check found before are
// forgotten, which the summary reports, and a search on it begins anew.
TEST(Narrator, ANewHandheldIsToldAfresh) {
    const std::vector<int32_t> once{186};
    Narrated t(204, {"native", 0}, sim::Model::Colour, 186);
    t.session->install(STARTUP_PROGRAM);
    t.session->powerOn();
    ASSERT_EQ(t.narrator->errorsFound(), once);

    // As Fresh and a loaded state do: the store emptied, the handheld new.
    t.session->remove(STATE_FILE);
    t.session->remove(STARTUP_PROGRAM);
    t.session->renew();
    EXPECT_TRUE(t.narrator->errorsFound().empty());
    t.lines.clear();
    t.session->install(STARTUP_PROGRAM);
    t.session->powerOn();
    EXPECT_EQ(t.narrator->errorsFound(), once);
    std::vector<std::string> told = t.announcements();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "A start at power-on with no state file: the search begins");
}

// A power-on start with a saved word waiting: it goes in force, or it is
// left out because it would stop the clock, and either is said.
TEST(Narrator, SaysWhetherASavedWordWasApplied) {
    struct Case {
        uint32_t word;
        const char* said;
    };
    const Case cases[] = {
        {0x00302002, "The saved word 0x00302002 (Base 192, CPU 192, AHB 64 MHz) is in force, as "
                     "at every power-on"},
        {0x00001002, "The saved word 0x00001002 was not applied: it would stop the clock (Base 0 "
                     "MHz)"},
        {0x00561000, "The saved word 0x00561000 was not applied: it would stop the clock (a zero "
                     "divisor)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::wordText(sim::Model::Colour, c.word));
        Narrated t;
        t.session->install(STARTUP_PROGRAM);
        ASSERT_TRUE(t.session->device().store().writeAll(STATE_FILE, record(int32_t(c.word), 0)));
        t.session->powerOn();
        EXPECT_EQ(t.announcements(), std::vector<std::string>{c.said});
    }
}

// The launcher's compatibility-mode dialog is news: the start waits for a key.
// A program file that does not declare the 240x320 panel runs behind the
// compatibility mode's dialog.
TEST(Narrator, SaysTheLauncherWaitsBehindItsDialog) {
    Narrated t(0, {"native", 0}, sim::Model::CXW, 0, false);
    t.session->install(STARTUP_PROGRAM);
    ASSERT_TRUE(t.session->device().store().writeAll(STATE_FILE, record(0x00302002, 0)));
    t.session->powerOn();
    t.session->press(sim::Key::Enter);
    EXPECT_EQ(t.announcements(),
              (std::vector<std::string>{
                  "The launcher shows \"Activating compatibility mode...\": press enter to go on",
                  "The saved word 0x00302002 (Base 192, CPU 192, AHB 64 MHz) is in force, as at "
                  "every power-on"}));
}

TEST(Narrator, SaysAWordWasSaved) {
    Narrated t;
    t.session->launch();
    t.session->press(sim::Key::Var);
    EXPECT_EQ(t.announcements(), std::vector<std::string>{"Saved the word 0x00561002 (Base 264 "
                                                          "MHz): a start at power-on puts it in "
                                                          "force"});
}

// The lines that name `path`.
std::vector<std::string> linesNaming(const std::vector<sim::Told>& lines, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& t : lines) {
        if (t.text.find(path) != std::string::npos) {
            out.push_back(sim::toldLine(t));
        }
    }
    return out;
}

class NarratorOnEngine : public ::testing::TestWithParam<zt::EngineChoice> {};

// A file the program writes is told once, when it is closed, with its bytes:
// the save key held over many passes writes the state file at each, every
// write told as its record, never as the empty file it is while open; the
// search's startup copy, written in chunks, as one line with the program
// file's size.
TEST_P(NarratorOnEngine, TellsAFileWriteOnceWhenItIsClosed) {
    {
        Narrated t(0, GetParam());
        t.session->launch();
        t.session->press(sim::Key::Var);
        t.announcements(); // the end of the command
        auto told = linesNaming(t.lines, STATE_FILE);
        ASSERT_GE(told.size(), 1u);
        EXPECT_EQ(
            told[0].rfind("[boot 1] file created: /documents/ndless/zorpa.cfg.tns (20 bytes): "
                          "phase idle, word 0x00561002",
                          0),
            0u)
            << told[0];
        for (size_t i = 1; i < told.size(); ++i) {
            EXPECT_EQ(told[i].rfind("[boot 1] file written: /documents/ndless/zorpa.cfg.tns (20 "
                                    "bytes): phase idle, word 0x00561002",
                                    0),
                      0u)
                << told[i];
        }
        // One save announced, however often the held key wrote the file.
        EXPECT_EQ(t.announcements().size(), 1u);
    }
    {
        Narrated t(204, GetParam());
        t.session->install(STARTUP_PROGRAM);
        t.session->powerOn();
        t.announcements();
        size_t size = t.session->engine().programFile().size();
        EXPECT_EQ(
            linesNaming(t.lines, "/documents/ndless/startup/z/z.tns"),
            std::vector<std::string>{"[boot 1] file created: /documents/ndless/startup/z/z.tns (" +
                                     std::to_string(size) + " bytes)"});
    }
}

// On a CX II the program refuses the handheld, and the narrator says so
// instead of a search that begins or a word that goes in force; saved words
// are not decoded under another handheld's rules.
TEST_P(NarratorOnEngine, TellsTheCxIiRefusedAndNothingChanged) {
    struct Case {
        const char* what;
        const char* installed; // empty: launched from the file browser
        bool saved;
        const char* said;
    };
    const char* nothing = "The program refused the handheld (the CX II's clock controller is "
                          "elsewhere) and changed nothing";
    const Case cases[] = {
        {"startup program, no state file", STARTUP_PROGRAM, false, nothing},
        {"startup program, a saved word", STARTUP_PROGRAM, true, nothing},
        {"the search's copy", "/documents/ndless/startup/z/z.tns", true,
         "The program refused the handheld (the CX II's clock controller is elsewhere): it "
         "touched no clock register, and removed its startup copy"},
        {"launched", "", true, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Narrated t(0, GetParam(), sim::Model::CX2);
        if (c.saved) {
            ASSERT_TRUE(t.session->device().store().writeAll(STATE_FILE, record(0x00302002, 0)));
        }
        // The program declares the CX II's panel: no dialog comes first.
        zt::runClosingDialogs(
            *t.session, *c.installed != 0 ? "install " + std::string(c.installed) + "\npower-on\n"
                                          : std::string("launch\npress esc\n"));
        EXPECT_EQ(t.announcements(), std::vector<std::string>{c.said});
    }
    EXPECT_EQ(sim::wordText(sim::Model::CX2, 0x00302002),
              "0x00302002 (not decoded: the CX II's clock controller is elsewhere)");
}

// A saved word that freezes the handheld as the startup program puts it in
// force freezes it at every reset: the announcement offers the way out, a
// reset with Esc held, which skips the startup programs.
TEST_P(NarratorOnEngine, ASavedWordThatFreezesAtPowerOnOffersTheResetWithEscHeld) {
    Narrated t(204, GetParam());
    t.session->install(STARTUP_PROGRAM);
    ASSERT_TRUE(t.session->device().store().writeAll(STATE_FILE, record(0x00313002, 0)));
    t.session->powerOn();
    ASSERT_EQ(t.session->device().runState(), sim::RunState::Frozen);
    t.session->reset();
    ASSERT_EQ(t.session->device().runState(), sim::RunState::Frozen);
    const std::string froze = "The handheld froze at Base 204 MHz (word 0x00313002), the saved "
                              "word put in force at power-on: a reset freezes again; reset "
                              "holding Esc (F4) to skip the startup programs";
    const std::string inForce = "The saved word 0x00313002 (Base 204, CPU 204, AHB 51 MHz) is in "
                                "force, as at every power-on";
    EXPECT_EQ(t.announcements(), (std::vector<std::string>{inForce, froze, inForce, froze}));
    t.session->hold(sim::Key::Esc);
    t.session->reset();
    t.session->release(sim::Key::Esc);
    EXPECT_EQ(t.session->device().runState(), sim::RunState::Off);
    EXPECT_EQ(t.session->device().freezes(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, NarratorOnEngine, ::testing::ValuesIn(zt::allEngines()),
                         [](const auto& info) { return info.param.name; });

// Identical consecutive lines come out as one with their count, after the
// first words of the line; a different line, or the end, lets it out.
TEST(LineFolder, ToldIdenticalConsecutiveLinesOnceWithTheirCount) {
    sim::LineFolder folder;
    const sim::Told write{1, "file written: /documents/a.tns (20 bytes)", false};
    EXPECT_TRUE(folder.add({write, write}).empty());
    EXPECT_TRUE(folder.add({write}).empty());
    std::vector<sim::Told> out = folder.add({{2, write.text, false}, {2, "boot (reset)", false}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(sim::toldLine(out[0]), "[boot 1] file written x3: /documents/a.tns (20 bytes)");
    EXPECT_EQ(sim::toldLine(out[1]), "[boot 2] file written: /documents/a.tns (20 bytes)");
    out = folder.flush();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(sim::toldLine(out[0]), "[boot 2] boot (reset)");
    EXPECT_TRUE(folder.flush().empty());
    // A line without a colon takes its count at its end.
    sim::Told words{3, "The search began", true};
    words.count = 2;
    EXPECT_EQ(sim::toldLine(words), "[boot 3] The search began x2");
}

TEST(Narrator, DecodesTheStateRecordAndRefusesOtherSizes) {
    std::vector<uint8_t> bytes = record(0x00302002, 3 | 4);
    auto r = sim::decodeStateFile(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(sim::recordText(sim::Model::Colour, *r),
              "phase searching, stepped back, word 0x00302002 (Base 192, CPU 192, AHB 64 MHz), "
              "test word 0x00000000 (Base 0, CPU 0, AHB 0 MHz), ceiling 0 MHz, freeze Base 0 MHz");
    bytes.push_back(0);
    EXPECT_FALSE(sim::decodeStateFile(bytes).has_value());
    EXPECT_FALSE(sim::decodeStateFile({}).has_value());
}

// A write of the state file is told from what its close carries: the
// record as the file held it then, whatever the store holds by the time the
// line is told.
TEST(Narrator, TellsTheStateRecordFromItsClose) {
    zt::TempDir store;
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Device device(config);
    sim::Narrator narrator(device);
    sim::Event opened;
    opened.kind = sim::Event::Kind::FileWritten;
    opened.boot = 2;
    opened.path = STATE_FILE;
    EXPECT_TRUE(narrator.tell(opened).empty()) << "told once the record is written";
    sim::Event closed;
    closed.kind = sim::Event::Kind::FileClosed;
    closed.boot = 2;
    closed.path = STATE_FILE;
    closed.bytes = record(0x00302002, 0);
    closed.size = closed.bytes.size();
    auto lines = narrator.tell(closed);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(sim::toldLine(lines[0]),
              "[boot 2] file written: /documents/ndless/zorpa.cfg.tns (20 bytes): phase idle, word "
              "0x00302002 (Base 192, CPU 192, AHB 64 MHz), test word 0x00000000 (Base 0, CPU 0, "
              "AHB 0 MHz), ceiling 0 MHz, freeze Base 0 MHz");
    EXPECT_FALSE(device.store().exists(STATE_FILE)) << "nothing was read from the store";
    EXPECT_TRUE(narrator.finish().empty());
}

} // namespace
