// The device model on its own: the file store's refusals, the registers it
// knows and the faults for those it does not, the keypad's polarity, the
// timers in virtual time, the interrupts the OS owns, the launcher's FIQ
// rule, each model's answers, the bounded event log and the freeze model.
#include "fixture.h"

#include "display/console.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "sim/device/filestore.h"
#include "sim/device/handheld_map.h"

#include <sys/stat.h>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

using sim::Model;

TEST(FileStore, PathsStayInsideTheRoot) {
    zt::TempDir root;
    sim::FileStore store(root.path() + "/store");
    struct Case {
        const char* path;
        const char* normalised; // nullptr: refused
    };
    const Case cases[] = {
        {"/documents/ndless/zorpa.cfg.tns", "/documents/ndless/zorpa.cfg.tns"},
        {"./ndless/startup/z/z.tns", "/documents/ndless/startup/z/z.tns"},
        {"ndless//x", "/documents/ndless/x"},
        {"/documents/../documents/a", "/documents/a"},
        {"../..", nullptr},
        {"/..", nullptr},
        {"/documents/../../etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto n = store.normalise(c.path);
        if (c.normalised == nullptr) {
            EXPECT_FALSE(n);
            EXPECT_EQ(store.open(c.path, "w"), 0u);
        } else {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, c.normalised);
        }
    }
}

TEST(FileStore, SymbolicLinksAreRefused) {
    zt::TempDir root;
    zt::TempDir outside;
    sim::FileStore store(root.path());
    ASSERT_TRUE(store.makeDir("/documents"));
    ASSERT_EQ(symlink(outside.path().c_str(), (root.path() + "/documents/out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", (root.path() + "/documents/host").c_str()), 0);
    EXPECT_EQ(store.open("/documents/out/x", "w"), 0u);
    EXPECT_EQ(store.open("/documents/host", "r"), 0u);
    EXPECT_FALSE(store.makeDir("/documents/out/sub"));
    EXPECT_FALSE(store.remove("/documents/host"));
    EXPECT_FALSE(store.writeAll("/documents/out/y", {1}));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(FileStore, OpenReadWriteAndFolders) {
    zt::TempDir root;
    sim::FileStore store(root.path());
    std::vector<std::pair<sim::FileStore::Change, std::string>> changes;
    store.setChangeSink(
        [&](sim::FileStore::Change c, const std::string& p) { changes.emplace_back(c, p); });
    EXPECT_EQ(store.open("/documents/a", "w"), 0u) << "no folder yet";
    ASSERT_TRUE(store.makeDir("/documents"));
    EXPECT_FALSE(store.makeDir("/documents")) << "exists already";
    uint32_t f = store.open("/documents/a", "wb");
    ASSERT_NE(f, 0u);
    EXPECT_EQ(store.write(f, "abc", 3), 3u);
    EXPECT_EQ(store.read(f, nullptr, 0), 0u) << "opened for writing";
    EXPECT_TRUE(store.close(f));
    EXPECT_FALSE(store.close(f));
    f = store.open("a", "r"); // relative to the current folder, /documents
    char buf[8] = {};
    EXPECT_EQ(store.read(f, buf, 8), 3u);
    EXPECT_STREQ(buf, "abc");
    store.close(f);
    EXPECT_EQ(store.open("/documents", "r"), 0u) << "a folder is no file";
    EXPECT_THROW(store.open("/documents/a", "a+"), std::invalid_argument);
    EXPECT_FALSE(store.removeDir("/documents")) << "not empty";
    EXPECT_TRUE(store.remove("/documents/a"));
    EXPECT_FALSE(store.remove("/documents/a"));
    EXPECT_TRUE(store.removeDir("/documents"));
    using C = sim::FileStore::Change;
    std::vector<std::pair<C, std::string>> expected{{C::DirCreated, "/documents"},
                                                    {C::Created, "/documents/a"},
                                                    {C::Removed, "/documents/a"},
                                                    {C::DirRemoved, "/documents"}};
    EXPECT_EQ(changes, expected);
}

class DeviceTest : public zt::ModelTest {};

// Pressed keys read 1 on the colour model and 0 on the grey-scale model.
TEST_P(DeviceTest, KeypadPolarityAndWidths) {
    sim::Device& d = hh().dev;
    uint16_t idle = colour() ? 0x0000 : 0xFFFF;
    EXPECT_EQ(readReg16(0x900E001C), idle);
    d.setKey(sim::Key::Esc, true);
    EXPECT_EQ(readReg16(0x900E001C), colour() ? 0x0080 : 0xFF7F);
    // A 32-bit read takes two rows, the lower address in the low half.
    uint32_t both = readReg32(0x900E001C);
    EXPECT_EQ(both & 0xFFFF, colour() ? 0x0080u : 0xFF7Fu);
    EXPECT_EQ(both >> 16, idle);
    d.setKey(sim::Key::Esc, false);
    EXPECT_EQ(readReg16(0x900E001C), idle);
}

TEST_P(DeviceTest, ClockRegistersAndTheWordInForce) {
    sim::Device& d = hh().dev;
    uint32_t start = sim::powerOnClock(GetParam());
    EXPECT_EQ(readReg32(0x900B0000), start);
    writeReg32(0x900B0000, 0x00109002);
    EXPECT_EQ(d.clockInForce(), start) << "only the write of 4 puts it in force";
    EXPECT_EQ(readReg32(0x900B0024), start);
    writeReg32(0x900B000C, 4);
    EXPECT_EQ(d.clockInForce(), 0x00109002u);
    EXPECT_EQ(readReg32(0x900B0024), 0x00109002u);
    ASSERT_EQ(d.clockWrites().size(), 2u);
    EXPECT_EQ(d.clockWrites()[1].address, 0x900B000Cu);
}

TEST_P(DeviceTest, SleepRunsOnTheTimerAndRestoresIt) {
    sim::Device& d = hh().dev;
    uint32_t control = readReg32(0x900D0008);
    uint32_t load = readReg32(0x900D0000);
    setInterrupts(0);
    sleep(5);
    EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    EXPECT_EQ(readReg32(0x900D0008), control);
    EXPECT_EQ(readReg32(0x900D0000), load);
    EXPECT_GE(d.virtualTime(), 5u * 32u);
}

// Timer 0x900D0000 as a program drives it, through the device's bus.
struct TimerUser {
    sim::Device& d;
    bool colour;
    // Starts a count of `counts` (ticks of 32768 Hz on the colour model,
    // counts of 32 ticks on the grey-scale one), raising IRQ 19 at 0.
    void start(uint32_t counts) {
        using namespace sim::hw;
        // Only the timer's line enabled, as the old sleep left the controller.
        d.write32(INTC + (colour ? PL190_ENABLE_CLEAR : INTC_GREY_ENABLE_CLEAR), ~IRQ_TIMER);
        d.write32(INTC + (colour ? PL190_ENABLE : INTC_GREY_ENABLE_SET), IRQ_TIMER);
        if (colour) {
            d.write32(TIMER + SP804_CONTROL, 0);
            d.write32(TIMER + SP804_INTCLR, 1);
            d.write32(TIMER + SP804_LOAD, counts);
            d.write32(TIMER + SP804_CONTROL,
                      SP804_INT_ENABLE | SP804_32BIT | SP804_ONE_SHOT | SP804_ENABLE);
        } else {
            d.write32(TIMER + GREY_TIMER_CONTROL, GREY_TIMER_COUNT_DOWN);
            d.write32(TIMER + GREY_TIMER_DIVIDER, 31);
            d.write32(TIMER + GREY_TIMER_VALUE, counts);
        }
    }
    uint32_t left() {
        return d.read32(sim::hw::TIMER +
                        (colour ? sim::hw::SP804_VALUE : sim::hw::GREY_TIMER_VALUE));
    }
    void acknowledge() {
        d.write32(colour ? sim::hw::TIMER + sim::hw::SP804_INTCLR : sim::hw::TIMER_ACK_GREY, 1);
    }
    // The wait on the timer's raw flag that the old sleep made.
    void waitForFlag() {
        while (d.runState() == sim::RunState::Running &&
               (d.read32(sim::hw::TIMER + sim::hw::SP804_RIS) & 1) == 0) {
            d.idle();
        }
    }
    // The wait on the counter, with the last test before each wait made
    // with IRQ masked, so that the OS cannot take the interrupt in between.
    void waitForCount() {
        while (d.runState() == sim::RunState::Running && left() > 0) {
            int32_t previous = d.setInterrupts(-1);
            if (left() > 0) {
                d.idle();
                acknowledge();
            }
            d.setInterrupts(previous);
        }
    }
};

// With IRQ unmasked the OS takes the timer's interrupt and clears its flag
// at the source: a wait for the flag never sees it, and its next idle has
// nothing left to wake it. With IRQ masked the flag stays set.
TEST(TimerWaits, OnTheFlagHangsWithInterruptsEnabled) {
    struct Case {
        int32_t interrupts;
        bool hangs;
    };
    for (const Case& c : {Case{0, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.interrupts);
        zt::Handheld h(Model::Colour);
        zt::silence(h.dev);
        TimerUser timer{h.dev, true};
        h.dev.setInterrupts(c.interrupts);
        timer.start(32 * 5);
        timer.waitForFlag();
        if (c.hangs) {
            EXPECT_EQ(h.dev.runState(), sim::RunState::Fault);
            EXPECT_NE(h.dev.faultReason().find("idle with no interrupt that could wake"),
                      std::string::npos)
                << h.dev.faultReason();
        } else {
            EXPECT_EQ(h.dev.runState(), sim::RunState::Running) << h.dev.faultReason();
            EXPECT_EQ(h.dev.virtualTime(), 32u * 5u);
        }
    }
}

TEST_P(DeviceTest, WaitOnTheCounterEndsWithInterruptsEnabled) {
    sim::Device& d = hh().dev;
    TimerUser timer{d, GetParam() != Model::Grey};
    d.setInterrupts(0);
    timer.start(40);
    timer.waitForCount();
    EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    EXPECT_EQ(d.virtualTime(), colour() ? 40u : 40u * 32u);
    EXPECT_EQ(d.interrupts(), 0);
    EXPECT_EQ(d.raisedInterrupts() & (1u << 19), 0u) << "acknowledged";
}

// A clock word put in force raises the power-management line (IRQ 15); the
// OS takes it, and the timer's, as soon as IRQ is unmasked (whether the
// interrupt-control service or the ARM engine's CPU unmasks it) and the
// controller enables the line.
TEST_P(DeviceTest, TheOsTakesRaisedLinesOnceIrqIsUnmasked) {
    const uint32_t CLOCK_LINE = 1u << 15, TIMER_LINE = 1u << 19;
    struct Case {
        const char* how;
        std::function<void(sim::Device&)> unmask;
    };
    const Case cases[] = {
        {"service", [](sim::Device& d) { d.setInterrupts(0); }},
        {"cpu", [](sim::Device& d) { d.noteCpuInterrupts(0x40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        zt::Handheld h(GetParam());
        sim::Device& d = h.dev;
        TimerUser timer{d, GetParam() != Model::Grey};
        timer.start(3);
        d.idle();
        d.write32(0x900B0000, d.clockRegister());
        d.write32(0x900B000C, 4);
        d.noteCpuInterrupts(0xC0);
        EXPECT_EQ(d.raisedInterrupts(), CLOCK_LINE | TIMER_LINE) << "masked: both stay raised";
        c.unmask(d);
        EXPECT_EQ(d.raisedInterrupts(), CLOCK_LINE) << "the OS takes only the enabled lines";
        d.write32(sim::hw::INTC +
                      (timer.colour ? sim::hw::PL190_ENABLE : sim::hw::INTC_GREY_ENABLE_SET),
                  CLOCK_LINE);
        EXPECT_EQ(d.raisedInterrupts(), 0u);
        EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    }
}

// The launcher clears the FIQ mask after every service but the
// interrupt-control one, which sets both masks as asked.
TEST(Services, FiqIsUnmaskedAfterTheNextService) {
    struct Case {
        int32_t state;
        int32_t afterSet, afterNext;
    };
    const Case cases[] = {
        {-1, 0xC0, 0x80},
        {0x40, 0x40, 0x00},
        {0x80, 0x80, 0x80},
        {0, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        zt::Handheld h(Model::Colour);
        EXPECT_EQ(h.dev.interrupts(), 0xC0) << "as the loader leaves them";
        h.dev.setInterrupts(c.state);
        EXPECT_EQ(h.dev.interrupts(), c.afterSet);
        EXPECT_EQ(h.dev.lenStr("x"), 1);
        EXPECT_EQ(h.dev.interrupts(), c.afterNext);
        EXPECT_EQ(h.dev.setInterrupts(0xC0), c.afterNext) << "the previous masks";
    }
}

// The timers count in virtual time as the hardware does: when each count
// reaches 0, read back after the wait that ends there (IRQ masked, so the
// flags stay for the test to see).
TEST(Timers, CountInVirtualTime) {
    struct Step {
        uint32_t address, value; // a write; address 0: a wait for interrupt
    };
    struct Case {
        const char* what;
        Model model;
        std::vector<Step> steps;
        uint64_t time;  // virtual time after the steps
        uint32_t value; // the counter then
        uint32_t flag;  // SP804 RIS, grey: 1 while the line is raised
    };
    const uint32_t LOAD = 0x900D0000, CTRL = 0x900D0008, CLR = 0x900D000C, BG = 0x900D0018;
    const Case cases[] = {
        {"one-shot halts at 0", Model::Colour, {{LOAD, 100}, {CTRL, 0xA3}, {0, 0}}, 100, 0, 1},
        {"prescale 16", Model::Colour, {{LOAD, 4}, {CTRL, 0xA7}, {0, 0}}, 64, 0, 1},
        {"periodic: Load + 1 a period",
         Model::Colour,
         {{LOAD, 10}, {CTRL, 0xE2}, {0, 0}, {CLR, 1}, {0, 0}},
         21,
         0,
         1},
        {"BGLoad at the next reload",
         Model::Colour,
         {{LOAD, 10}, {CTRL, 0xE2}, {BG, 5}, {0, 0}, {CLR, 1}, {0, 0}},
         16,
         0,
         1},
        {"grey counts divider + 1 ticks",
         Model::Grey,
         {{CTRL, 0}, {0x900D0004, 3}, {LOAD, 10}, {0, 0}},
         40,
         0,
         1},
        {"grey: a new count keeps the flag",
         Model::Grey,
         {{CTRL, 0}, {0x900D0004, 0}, {LOAD, 2}, {0, 0}, {LOAD, 7}},
         2,
         7,
         1},
        {"grey: 0x900A0020 acknowledges",
         Model::Grey,
         {{CTRL, 0}, {0x900D0004, 0}, {LOAD, 2}, {0, 0}, {0x900A0020, 1}},
         2,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::Handheld h(c.model);
        sim::Device& d = h.dev;
        for (const Step& s : c.steps) {
            if (s.address == 0) {
                d.idle();
            } else {
                d.write32(s.address, s.value);
            }
        }
        ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
        EXPECT_EQ(d.virtualTime(), c.time);
        EXPECT_EQ(d.read32(c.model == Model::Grey ? LOAD : 0x900D0004), c.value);
        uint32_t flag =
            c.model == Model::Grey ? (d.raisedInterrupts() >> 19) & 1 : d.read32(0x900D0010);
        EXPECT_EQ(flag, c.flag);
    }
}

// What the timers and the controller do not run faults, naming the access.
TEST(Timers, RefuseWhatTheyDoNotRun) {
    struct Case {
        Model model;
        uint32_t address;
        std::optional<uint32_t> written; // nothing: a read
        const char* reason;
    };
    const Case cases[] = {
        {Model::Colour, 0x900D0008, 0x80, "16-bit mode is not modelled"},
        {Model::Colour, 0x900D0008, 0x2E, "reserved bits or prescale"},
        {Model::Colour, 0x900D000C, std::nullopt, "32-bit read of 0x900D000C"},
        {Model::Colour, 0x900D0020, 1, "to 0x900D0020, which the device model does not know"},
        {Model::Colour, 0x900A0020, 1, "to 0x900A0020"},
        {Model::Grey, 0x900D0008, 0x08, "timer control 0x00000008"},
        {Model::Grey, 0x900D0008, 0x03, "timer control 0x00000003"},
        {Model::Grey, 0x900D000C, 5, "to 0x900D000C"},
        {Model::Grey, 0x900A0020, 2, "write of 0x00000002 to 0x900A0020"},
        {Model::Grey, 0xDC000010, std::nullopt, "read of 0xDC000010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        zt::Handheld h(c.model);
        zt::silence(h.dev);
        if (c.written) {
            h.dev.write32(c.address, *c.written);
        } else {
            h.dev.read32(c.address);
        }
        EXPECT_EQ(h.dev.runState(), sim::RunState::Fault);
        EXPECT_NE(h.dev.faultReason().find(c.reason), std::string::npos) << h.dev.faultReason();
    }
}

// The controller shows what it asserts: the PL190's IRQ and raw status, the
// grey-scale controller's number of the asserted line at +0x28.
TEST(InterruptController, ShowsTheRaisedLines) {
    const uint32_t TIMER_LINE = 1u << 19;
    for (Model model : {Model::Grey, Model::Colour}) {
        SCOPED_TRACE(sim::modelName(model));
        zt::Handheld h(model);
        sim::Device& d = h.dev;
        TimerUser timer{d, model != Model::Grey};
        timer.start(2);
        d.idle(); // IRQ masked: the line stays raised
        if (model == Model::Grey) {
            EXPECT_EQ(d.read32(0xDC000028), 19u);
        } else {
            EXPECT_EQ(d.read32(0xDC000000), TIMER_LINE);
            d.write32(0xDC000014, TIMER_LINE);
            EXPECT_EQ(d.read32(0xDC000000), 0u) << "disabled: not asserted";
            EXPECT_EQ(d.read32(0xDC000008), TIMER_LINE) << "but still raised";
        }
        EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    }
}

// What the device keeps of a long run is bounded: the newest events, the
// older ones counted; observers still see every one.
TEST(EventLog, KeepsTheNewestEvents) {
    zt::Handheld h(Model::Colour);
    sim::Device& d = h.dev;
    uint64_t seen = 0;
    d.addObserver([&](const sim::Event&) { ++seen; });
    const uint64_t before = d.eventsDropped() + d.events().size();
    const uint64_t notes = 3 * sim::Device::EVENTS_KEPT + 5;
    for (uint64_t i = 0; i < notes; ++i) {
        d.note(std::to_string(i));
    }
    EXPECT_EQ(seen, notes);
    EXPECT_GE(d.events().size(), sim::Device::EVENTS_KEPT);
    EXPECT_LE(d.events().size(), 2 * sim::Device::EVENTS_KEPT);
    EXPECT_EQ(d.eventsDropped() + d.events().size(), before + notes);
    EXPECT_EQ(d.events().back().text, std::to_string(notes - 1));
    EXPECT_EQ(d.events().front().text,
              std::to_string(d.eventsDropped() - before)); // none lost in between
}

// What a test sees of the frame copies: the screen as it stood at each
// drawing the device noticed, with the event's words.
struct DrawnScreens {
    std::vector<std::vector<uint8_t>> screens;
    std::vector<std::string> texts;
};

void watchDrawnScreens(sim::Device& d, DrawnScreens& seen) {
    d.addObserver([&d, &seen](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::ScreenDrawn) {
            seen.screens.emplace_back(d.frame(), d.frame() + d.frameBytes());
            seen.texts.push_back(e.text);
        }
    });
}

// A drawing straight into the LCD's memory is seen as the next frame copy
// begins, with the screen as it stood; a copy over a screen nothing drew on
// since the last copy, or since a reset cleared it, is not.
TEST_P(DeviceTest, DrawingStraightOntoTheScreenIsSeenAsTheFrameCopyBegins) {
    sim::Device& d = hh().dev;
    DrawnScreens seen;
    watchDrawnScreens(d, seen);
    mode_bits = 4; // a previous test's colour handheld leaves 16 behind
    initScr();
    const uint32_t bytes = d.frameBytes();
    const uint32_t rowBytes = bytes / SCREEN_HEIGHT;
    std::vector<uint8_t> frame(bytes, 0x5A);
    auto copyFrame = [&] { copyMem(SCREEN_BASE_ADDR, frame.data(), bytes); };

    copyFrame();
    copyFrame();
    EXPECT_TRUE(seen.texts.empty()) << "nothing drawn since power-on or the last copy";

    struct Case {
        const char* what;
        std::function<void()> draw;
        const char* text;
    };
    const Case cases[] = {
        {"the console's line at text row 2",
         [] {
             setConsoleRow(2);
             displn("Reset detected - recovering...", 0, 1);
         },
         nullptr},
        {"pixel rows 24 to 35, whole",
         [&] { fillMem(SCREEN_BASE_ADDR + 24 * rowBytes, 0x00, 12 * rowBytes); },
         "pixel rows 24-35"},
        {"one pixel", [] { setBufPixel(SCREEN_BASE_ADDR, 7, 200, 12); }, "pixel row 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen = DrawnScreens{};
        c.draw();
        std::vector<uint8_t> drawn(d.frame(), d.frame() + bytes);
        ASSERT_NE(drawn, frame);
        copyFrame();
        ASSERT_EQ(seen.screens.size(), 1u);
        EXPECT_EQ(seen.screens[0], drawn);
        if (c.text != nullptr) {
            EXPECT_EQ(seen.texts[0], c.text);
        }
        EXPECT_EQ(std::vector<uint8_t>(d.frame(), d.frame() + bytes), frame);
        copyFrame();
        EXPECT_EQ(seen.screens.size(), 1u) << "the copy's own bytes are not a drawing";
    }

    // A reset clears the screen: the first copy of the next boot reports
    // nothing stale, a drawing on the cleared screen is seen.
    displn("drawn before the reset", 0, 1);
    d.pressReset();
    d.beginBoot(true);
    seen = DrawnScreens{};
    copyFrame();
    EXPECT_TRUE(seen.texts.empty());
    d.pressReset();
    d.beginBoot(true);
    setConsoleRow(0);
    // Opaque: the console's black transparent text on the colour model's
    // black cleared screen would change no byte.
    displn("drawn after the reset", 0, 0);
    copyFrame();
    EXPECT_EQ(seen.screens.size(), 1u);
    // One hash a frame copy, the drawings aside.
    EXPECT_EQ(d.frameHashes().size(), 2u + 2u * std::size(cases) + 2u);
}

TEST_P(DeviceTest, IdleWithNothingToWakeItIsAFault) {
    sim::Device& d = hh().dev;
    // The OS's interrupt lines off: no interrupt can come.
    writeReg32(0xDC000000 + (colour() ? 0x14 : 0x0C), 0xFFFFFFFF);
    zt::silence(d);
    d.idle();
    EXPECT_EQ(d.runState(), sim::RunState::Fault);
    EXPECT_NE(d.faultReason().find("idle"), std::string::npos);
}

TEST_P(DeviceTest, UnknownRegistersFaultLoudly) {
    struct Case {
        const char* what;
        std::function<void(sim::Device&)> access;
        const char* reason;
    };
    const Case cases[] = {
        {"read", [](sim::Device& d) { d.read32(0x90000000); }, "read of 0x90000000"},
        {"write", [](sim::Device& d) { d.write32(0x900B0010, 1); }, "write of 0x00000001"},
        {"apply value", [](sim::Device& d) { d.write32(0x900B000C, 5); }, "0x900B000C"},
        {"16-bit clock", [](sim::Device& d) { d.read16(0x900B0000); }, "16-bit read"},
        {"unaligned", [](sim::Device& d) { d.read32(0x900E0012); }, "unaligned"},
        {"pad page",
         [](sim::Device& d) {
             uint8_t b[4];
             uint8_t page = 0x10;
             d.writeTouchpad(0xFF, 0xFF, &page);
             d.readTouchpad(0x00, 0x03, b);
         },
         "page 0x00000010"},
        {"file", [](sim::Device& d) { d.closeFile(77); }, "not open"},
        {"release", [](sim::Device& d) { d.releaseMem(0x10000000); }, "not a live heap block"},
        {"print",
         [](sim::Device& d) {
             struct NoArgs : sim::PrintArgs {
                 int32_t nextInt() override { return 0; }
                 const char* nextString() override { return ""; }
             } a;
             char out[16];
             d.printInto(out, sizeof out, "%f", a);
         },
         "not modelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::Handheld h(GetParam());
        zt::silence(h.dev);
        c.access(h.dev);
        EXPECT_EQ(h.dev.runState(), sim::RunState::Fault);
        EXPECT_NE(h.dev.faultReason().find(c.reason), std::string::npos) << h.dev.faultReason();
    }
}

TEST_P(DeviceTest, FreezeModelStopsTheProgramAtTheThreshold) {
    zt::TempDir store;
    sim::DeviceConfig c = zt::configFor(GetParam(), store.path());
    // Colour: 0x00309002 runs the CPU at 198 MHz, 0x00329002 at 222.
    // Grey: 0x00141002 at 90 MHz, 0x00001002 at 150.
    c.freezeAtMHz = colour() ? 200 : 140;
    uint32_t below = colour() ? 0x00309002u : 0x00141002u;
    uint32_t above = colour() ? 0x00329002u : 0x00001002u;
    sim::Device d(c);
    d.beginBoot(false);
    d.write32(0x900B0000, below);
    d.write32(0x900B000C, 4);
    EXPECT_EQ(d.runState(), sim::RunState::Running);
    d.write32(0x900B0000, above);
    d.write32(0x900B000C, 4);
    EXPECT_EQ(d.runState(), sim::RunState::Frozen);
    EXPECT_EQ(d.freezes(), 1);
    // A frozen handheld takes nothing more until reset.
    d.write32(0x900B0000, below);
    EXPECT_EQ(d.clockRegister(), above);
    d.pressReset();
    EXPECT_EQ(d.clockInForce(), sim::powerOnClock(GetParam()));
    EXPECT_EQ(d.boots(), 2);
}

ZT_ON_BOTH_MODELS(DeviceTest);

// Each model's answers: the launcher's hardware type and subtype, the id
// register, the keypad-type byte on both keypads (the CX II's launcher
// says touchpad whatever is fitted), and what sits at 0x900B0000.
TEST(Models, AnswerAsTheirHardware) {
    struct Case {
        Model model;
        int32_t hwType, subtype;
        uint32_t id;
        uint8_t touchpadByte, clickpadByte;
        bool converter; // the CX II's converter instead of the clock controller
    };
    const Case cases[] = {
        {Model::Grey, 0, 0, 0x01000010u, 4, 1, false},
        {Model::Colour, 1, 0, 0x00000101u, 4, 1, false},
        {Model::CM, 1, 1, 0x00000101u, 4, 1, false},
        {Model::CX2, 1, 2, 0x00000202u, 4, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::modelName(c.model));
        for (auto keypad : {sim::KeypadKind::Touchpad, sim::KeypadKind::Clickpad}) {
            zt::TempDir store;
            sim::DeviceConfig config = zt::configFor(c.model, store.path());
            config.keypad = keypad;
            sim::Device d(config);
            d.beginBoot(false);
            EXPECT_EQ(d.askHwType(), c.hwType);
            EXPECT_EQ(d.askSubtype(), c.subtype);
            EXPECT_EQ(d.read32(0x900A0000), c.id);
            uint8_t* byte = d.hostPointer(d.askKeypadType(), 1);
            ASSERT_NE(byte, nullptr);
            EXPECT_EQ(*byte, keypad == sim::KeypadKind::Touchpad ? c.touchpadByte : c.clickpadByte);
            EXPECT_EQ(d.read32(0x900B0000), c.converter ? 0x6969u : sim::powerOnClock(c.model));
            EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            zt::silence(d);
            d.write32(0x900B0000 + (c.converter ? 0x8000u : 0u), 0x00309002u);
            if (c.converter) {
                EXPECT_EQ(d.runState(), sim::RunState::Fault);
                EXPECT_NE(d.faultReason().find("32-bit write of 0x00309002 to 0x900B8000"),
                          std::string::npos)
                    << d.faultReason();
                EXPECT_NE(d.faultReason().find("converter"), std::string::npos);
            } else {
                EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            }
            EXPECT_EQ(d.clockPageAccesses(), 2);
        }
    }
}

// The hardware's reading of a clock word agrees with the examples a user
// reads off the panel.
TEST(Frequencies, OfKnownWords) {
    struct Case {
        Model model;
        uint32_t word;
        int32_t base, cpu, ahb;
    };
    const Case cases[] = {
        {Model::Grey, 0x142002, 180, 90, 45},    {Model::Grey, 0x1F1102, 27, 13, 13},
        {Model::Colour, 0x142002, 240, 120, 40}, {Model::Colour, 0x2B1002, 132, 132, 66},
        {Model::Colour, 0x10A103, 48, 24, 8},    {Model::Colour, 0x561002, 264, 132, 66},
        {Model::Grey, 0x140000, 180, 0, 0},
    };
    for (const auto& c : cases) {
        sim::Frequencies f = sim::frequenciesOf(c.model, c.word);
        EXPECT_EQ(f.base, c.base) << std::hex << c.word;
        EXPECT_EQ(f.cpu, c.cpu) << std::hex << c.word;
        EXPECT_EQ(f.ahb, c.ahb) << std::hex << c.word;
    }
}

} // namespace
