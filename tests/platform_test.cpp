// The platform layer's shared code on the device model: the sleep and idle
// wait on the system's timer, and the check that tells a handheld whose clock
// controller the program knows from any other.
#include "clock/clock.h"
#include "platform/platform.h"
#include "tests/fixture.h"

#include <cstdint>
#include <optional>

namespace {

// The timer block and interrupt controller registers the system sets up.
const uint32_t TIMER = 0x900D0000u;
const uint32_t INTC = 0xDC000000u;

struct SleepCase {
    const char* what;
    uint32_t lines; // interrupt lines the system keeps enabled
    int32_t interrupts;
};

// The system's tick line (19) and the keypad's, a set without the tick, none;
// with the CPU's interrupts enabled (as setConfig sleeps) and masked.
const SleepCase SLEEP_CASES[] = {
    {"tick and keypad, enabled", (1u << 19) | (1u << 16), 0},
    {"tick and keypad, masked", (1u << 19) | (1u << 16), -1},
    {"without the tick", (1u << 15) | 1u, 0},
    {"no lines", 0, 0},
};

class SleepTest : public zt::ModelTest {};

// The timer's settings and the enabled lines come back exactly as the system
// had them, and so does the CPU's interrupt state. Grey-scale: divider 9 and
// free-running control (the system's 100 Hz tick), and the tick's count 32
// again; colour: a periodic count of 0x147 running.
TEST_P(SleepTest, PutsTheSystemsTimerAndLinesBack) {
    sim::Device& d = hh().dev;
    const uint32_t enable = INTC + (colour() ? 0x10 : 0x08);
    const uint32_t enableClear = INTC + (colour() ? 0x14 : 0x0C);
    for (const SleepCase& c : SLEEP_CASES) {
        SCOPED_TRACE(c.what);
        if (colour()) {
            writeReg32(TIMER + 0x00, 0x147);
            writeReg32(TIMER + 0x08, 0xE2);
        } else {
            writeReg32(TIMER + 0x04, 9);
            writeReg32(TIMER + 0x08, 7);
        }
        writeReg32(enableClear, 0xFFFFFFFFu);
        writeReg32(enable, c.lines);
        setInterrupts(c.interrupts);
        int32_t state = d.interrupts();

        sleep(3);
        ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
        EXPECT_EQ(d.interrupts(), state);
        EXPECT_EQ(readReg32(enable), c.lines);
        if (colour()) {
            EXPECT_EQ(readReg32(TIMER + 0x00), 0x147u);
            EXPECT_EQ(readReg32(TIMER + 0x08), 0xE2u);
        } else {
            EXPECT_EQ(readReg32(TIMER + 0x04), 9u);
            EXPECT_EQ(readReg32(TIMER + 0x08), 7u);
            EXPECT_EQ(readReg32(TIMER + 0x00), 32u);
        }
    }
}

// The clock change's 1 ms settle, begun at every phase of the OS's tick on
// 0x900D0000 as the model starts it: the colour models' SP804 reloads 328
// (329 phases), and its Value shows a new Load only at the next tick, so
// right after the sleep's Load it may still read the tick's 0; the
// grey-scale timer keeps the ticks its divider 9 has counted (phases 0-9)
// across the sleep's change to divider 31. Either way the settle lasts at
// least 1 ms (33 ticks of 32768 Hz) and at most a few.
TEST(Settle, LastsAMillisecondAtEveryPhaseOfTheTick) {
    struct Case {
        sim::Model model;
        uint64_t phases; // of the OS's tick, one tick of 32768 Hz apart
    };
    const Case cases[] = {{sim::Model::Colour, 329}, {sim::Model::CM, 329}, {sim::Model::Grey, 10}};
    const uint64_t MILLISECOND = 33, MOST = 4 * 33;
    for (const Case& c : cases) {
        for (uint64_t phase = 0; phase < c.phases; ++phase) {
            SCOPED_TRACE(sim::modelName(c.model) + " phase " + std::to_string(phase));
            zt::Handheld hh(c.model);
            sim::Device& d = hh.dev;
            d.elapse(phase);
            uint64_t before = d.virtualTime();
            setConfig(static_cast<int32_t>(d.clockRegister()));
            ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            EXPECT_GE(d.virtualTime() - before, MILLISECOND);
            EXPECT_LE(d.virtualTime() - before, MOST);
        }
    }
}

ZT_ON_BOTH_MODELS(SleepTest);

// A handheld that answers another model id or subtype than the models the
// device knows: a model nobody has seen, or one whose answers disagree.
class OtherHandheld : public sim::Device {
  public:
    using sim::Device::Device;
    std::optional<uint32_t> id;
    std::optional<int32_t> subtype;
    uint32_t read32(uint32_t address) override {
        return address == 0x900A0000u && id ? *id : sim::Device::read32(address);
    }
    bool service(uint32_t number, sim::ServiceArgs& args) override {
        if (number != sim::SVC_SUBTYPE || !subtype) {
            return sim::Device::service(number, args);
        }
        args.result(static_cast<uint32_t>(*subtype));
        return true;
    }
};

struct KnownCase {
    const char* what;
    sim::Model model;
    std::optional<uint32_t> id;
    std::optional<int32_t> subtype;
    int32_t known;
};

const KnownCase KNOWN_CASES[] = {
    {"grey-scale", sim::Model::Grey, {}, {}, 1},
    {"CX", sim::Model::Colour, {}, {}, 1},
    {"CM", sim::Model::CM, {}, {}, 1},
    {"CX II", sim::Model::CX2, {}, {}, 0},
    {"CX II id, CX subtype", sim::Model::Colour, 0x202u, {}, 0},
    {"CX id, CX II subtype", sim::Model::Colour, {}, 2, 0},
    {"unknown id", sim::Model::Colour, 0x303u, {}, 0},
    {"unknown subtype", sim::Model::Colour, {}, 3, 0},
    {"colour id, grey-scale type", sim::Model::Grey, 0x101u, {}, 0},
    {"grey-scale id, colour type", sim::Model::Colour, 0x01000010u, {}, 0},
};

// Only the grey-scale models, the CX and the CM are known, and only when
// id, type and subtype agree; the check itself stays off the clock page.
TEST(KnownHandheld, OnlyWhenIdTypeAndSubtypeAgree) {
    for (const KnownCase& c : KNOWN_CASES) {
        SCOPED_TRACE(c.what);
        zt::BasicHandheld<OtherHandheld> hh(c.model);
        hh.dev.id = c.id;
        hh.dev.subtype = c.subtype;
        EXPECT_EQ(knownHandheld(), c.known);
        EXPECT_EQ(hh.dev.clockPageAccesses(), 0);
        EXPECT_EQ(hh.dev.runState(), sim::RunState::Running) << hh.dev.faultReason();
    }
}

} // namespace
