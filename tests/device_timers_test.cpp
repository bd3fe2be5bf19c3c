// The device model's timers and interrupts: sleeping on the timer, waits
// on its flag and on its counter, the interrupts the OS owns, the
// launcher's FIQ rule, timers in virtual time and the interrupt controller.
#include "fixture.h"

#include "platform/platform.h"
#include "sim/device/handheld_map.h"

#include <functional>

namespace {

using sim::Model;

class DeviceTimers : public zt::ModelTest {};

TEST_P(DeviceTimers, SleepRunsOnTheTimerAndRestoresIt) {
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
            // One tick more: the counter takes the Load at its first tick.
            EXPECT_EQ(h.dev.virtualTime(), 32u * 5u + 1);
        }
    }
}

TEST_P(DeviceTimers, WaitOnTheCounterEndsWithInterruptsEnabled) {
    sim::Device& d = hh().dev;
    TimerUser timer{d, GetParam() != Model::Grey};
    d.setInterrupts(0);
    timer.start(40);
    timer.waitForCount();
    EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    EXPECT_EQ(d.virtualTime(), colour() ? 40u + 1 : 40u * 32u);
    EXPECT_EQ(d.interrupts(), 0);
    EXPECT_EQ(d.raisedInterrupts() & (1u << 19), 0u) << "acknowledged";
}

// A clock word put in force raises the power-management line (IRQ 15); the
// OS takes it, and the timer's, as soon as IRQ is unmasked (whether the
// interrupt-control service or the ARM engine's CPU unmasks it) and the
// controller enables the line.
TEST_P(DeviceTimers, TheOsTakesRaisedLinesOnceIrqIsUnmasked) {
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
// flags stay for the test to see). The SP804 takes a Load at its next tick,
// which counts nothing down (one tick, or 16 under prescale 16).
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
        {"one-shot halts at 0", Model::Colour, {{LOAD, 100}, {CTRL, 0xA3}, {0, 0}}, 101, 0, 1},
        {"prescale 16", Model::Colour, {{LOAD, 4}, {CTRL, 0xA7}, {0, 0}}, 80, 0, 1},
        {"periodic: Load + 1 a period",
         Model::Colour,
         {{LOAD, 10}, {CTRL, 0xE2}, {0, 0}, {CLR, 1}, {0, 0}},
         22,
         0,
         1},
        {"BGLoad at the next reload",
         Model::Colour,
         {{LOAD, 10}, {CTRL, 0xE2}, {BG, 5}, {0, 0}, {CLR, 1}, {0, 0}},
         17,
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

// A step of a timer test: a write, a read, a wait for interrupt, time
// passing, or a check of the virtual time or of the timer's line.
enum StepOp { W, R, IDLE, ELAPSE, TIME, RAISED };
struct TimerStep {
    StepOp op;
    uint32_t address = 0; // W, R
    uint64_t value = 0;   // written, expected (R, TIME, RAISED), ticks (ELAPSE)
};

// Carries out `steps` on `d`, checking each read and check as it comes.
void runSteps(sim::Device& d, const std::vector<TimerStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const TimerStep& s = steps[i];
        switch (s.op) {
        case W:
            d.write32(s.address, static_cast<uint32_t>(s.value));
            break;
        case R:
            EXPECT_EQ(d.read32(s.address), s.value);
            break;
        case IDLE:
            d.idle();
            break;
        case ELAPSE:
            d.elapse(s.value);
            break;
        case TIME:
            EXPECT_EQ(d.virtualTime(), s.value);
            break;
        case RAISED:
            EXPECT_EQ((d.raisedInterrupts() >> 19) & 1, s.value);
            break;
        }
        ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
    }
}

// What the handheld's own sources say of the timers and the grey-scale
// controller, step by step: writes, reads, waits for interrupt, time passing.
TEST(Timers, AsTheHandheldsSourcesHaveThem) {
    struct Case {
        const char* what;
        Model model;
        std::vector<TimerStep> steps;
    };
    const uint32_t LOAD = 0x900D0000, VALUE = 0x900D0004, CTRL = 0x900D0008, CLR = 0x900D000C,
                   RIS = 0x900D0010, DIV = 0x900D0004, ACK = 0x900A0020, INTC_ACK = 0xDC000028;
    const Case cases[] = {
        {"SP804: Value shows the old count until the next tick takes the Load",
         Model::Colour,
         {{W, CTRL, 0},
          {W, LOAD, 50},
          {W, CTRL, 0xA3},
          {R, VALUE, 328},
          {ELAPSE, 0, 1},
          {R, VALUE, 50},
          {ELAPSE, 0, 1},
          {R, VALUE, 49}}},
        {"SP804: a Load of 0 taken raises nothing",
         Model::Colour,
         {{W, CTRL, 0},
          {W, CLR, 1},
          {W, LOAD, 5},
          {W, CTRL, 0xA3},
          {ELAPSE, 0, 6},
          {R, RIS, 1},
          {W, CLR, 1},
          {W, LOAD, 0},
          {ELAPSE, 0, 5},
          {R, VALUE, 0},
          {R, RIS, 0}}},
        {"SP804: a periodic reload of 0 raises nothing",
         Model::Colour,
         {{W, CTRL, 0},
          {W, CLR, 1},
          {W, LOAD, 0},
          {W, CTRL, 0xE2},
          {ELAPSE, 0, 20},
          {R, VALUE, 0},
          {R, RIS, 0}}},
        {"SP804: RIS stays set until IntClr",
         Model::Colour,
         {{W, CTRL, 0},
          {W, CLR, 1},
          {W, LOAD, 3},
          {W, CTRL, 0xE2},
          {ELAPSE, 0, 4},
          {R, RIS, 1},
          {ELAPSE, 0, 100},
          {R, RIS, 1},
          {W, CLR, 1},
          {R, RIS, 0}}},
        {"grey: a divider change keeps the ticks counted under the OS's divider 9",
         Model::Grey,
         {{ELAPSE, 0, 7},
          {W, CTRL, 0},
          {W, DIV, 31},
          {W, LOAD, 2},
          {IDLE},
          {TIME, 0, 7 + 25 + 32},
          {R, LOAD, 0}}},
        {"grey: at 0 the status is raised again every period",
         Model::Grey,
         {{W, CTRL, 0},
          {W, DIV, 3},
          {W, LOAD, 1},
          {IDLE},
          {TIME, 0, 4},
          {RAISED, 0, 1},
          {W, ACK, 1},
          {RAISED, 0, 0},
          {ELAPSE, 0, 3},
          {RAISED, 0, 0},
          {ELAPSE, 0, 1},
          {RAISED, 0, 1}}},
        {"grey: the modes that reload and their completion values are kept",
         Model::Grey,
         {{W, CTRL, 3},
          {R, CTRL, 3},
          {W, 0x900D0018, 0x1234},
          {W, 0x900D002C, 7},
          {R, 0x900D0018, 0x1234},
          {R, 0x900D002C, 7},
          {W, CTRL, 0x17},
          {R, CTRL, 0x17}}},
        {"grey: the controller's latch holds until +0x28 is read with nothing pending",
         Model::Grey,
         {{W, CTRL, 0},
          {W, DIV, 0},
          {W, LOAD, 2},
          {IDLE},
          {TIME, 0, 2},
          {W, ACK, 1},
          {IDLE},
          {TIME, 0, 2},
          {R, INTC_ACK, 0},
          {IDLE},
          {TIME, 0, 3},
          {R, INTC_ACK, 19},
          {W, ACK, 1},
          {IDLE},
          {TIME, 0, 3},
          {R, INTC_ACK, 0},
          {IDLE},
          {TIME, 0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::Handheld h(c.model);
        runSteps(h.dev, c.steps);
    }
}

// What the timers and the controller do not run faults, naming the access.
TEST(Timers, RefuseWhatTheyDoNotRun) {
    struct Case {
        Model model;
        uint32_t address;
        std::optional<uint32_t> written; // nothing: a read
        const char* reason;
        uint32_t control = 0; // nonzero: written to the timer's control first
    };
    const Case cases[] = {
        {Model::Colour, 0x900D0008, 0x80, "16-bit mode is not modelled"},
        {Model::Colour, 0x900D0008, 0x2E, "reserved bits or prescale"},
        {Model::Colour, 0x900D000C, std::nullopt, "32-bit read of 0x900D000C"},
        {Model::Colour, 0x900D0020, 1, "to 0x900D0020, which the device model does not know"},
        {Model::Colour, 0x900A0020, 1, "to 0x900A0020"},
        {Model::Grey, 0x900D0008, 0x08, "timer control 0x00000008"},
        {Model::Grey, 0x900D0000, std::nullopt, "under control mode 3 (reload at a completion",
         0x03},
        {Model::Grey, 0x900D000C, 5, "to 0x900D000C"},
        {Model::Grey, 0x900A0020, 2, "write of 0x00000002 to 0x900A0020"},
        {Model::Grey, 0xDC000010, std::nullopt, "read of 0xDC000010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        zt::Handheld h(c.model);
        zt::silence(h.dev);
        if (c.control != 0) {
            h.dev.write32(0x900D0008, c.control);
        }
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

ZT_ON_BOTH_MODELS(DeviceTimers);

} // namespace
