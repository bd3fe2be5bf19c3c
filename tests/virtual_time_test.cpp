// The device's virtual time while a program computes: a program that reads
// the 0x900D0000 timer around work that waits for nothing sees the time that
// work takes on the handheld (sim/device/handheld_time.h), at the clock word
// in force: under the ARM engine with and without the fast-forward of its
// counter loops, and under the native engine for the self-check, whose host
// memory sum and kernel charge the handheld's instructions for a pass.
#include "arm_fixture.h"
#include "fixture.h"

#include "app/selfcheck.h"
#include "platform/platform.h"
#include "sim/device/handheld_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace armt;

const uint32_t COLOUR_132 = 0x00561002u; // Base 264, CPU 132, AHB 66 MHz
const uint32_t COLOUR_264 = 0x00361002u; // Base 264, CPU 264, AHB 132 MHz
const uint32_t COLOUR_66 = 0x00561004u;  // Base 264, CPU 66 MHz

// Starts the SP804 free-running from 0xFFFFFFFF (its interrupt off), waits
// on its value until the Load is taken, then runs a span of `rounds` rounds
// of a counter loop (6 instructions a round), reads the value, puts `word`
// in force (none when 0), runs the span again and reads the value again.
// Returns (ticks of the first span) | (ticks of the second) << 16.
std::vector<uint32_t> timedSpans(uint32_t rounds, uint32_t word) {
    return {
        0xE92D43F0u, // push {r4-r9, lr}
        0xE24DD008u, // sub sp, sp, #8
        0xE3A00209u, // mov r0, #0x90000000
        0xE380080Du, // orr r0, r0, #0xD0000: the timer
        0xE3E01000u, // mvn r1, #0
        0xE5801000u, // str r1, [r0]: Load
        0xE3A01082u, // mov r1, #0x82
        0xE5801008u, // str r1, [r0, #8]: enabled, 32-bit, free run
        0xE5902004u, // wait: ldr r2, [r0, #4]
        0xE3720001u, // cmn r2, #1
        0x1AFFFFFCu, // bne wait
        0xEB00000Fu, // bl span
        0xE5907004u, // ldr r7, [r0, #4]
        0xE59F4060u, // ldr r4, word
        0xE3540000u, // cmp r4, #0
        0x0A000004u, // beq same
        0xE3A05209u, // mov r5, #0x90000000
        0xE385580Bu, // orr r5, r5, #0xB0000: the clock controller
        0xE5854000u, // str r4, [r5]
        0xE3A01004u, // mov r1, #4
        0xE585100Cu, // str r1, [r5, #0xC]: apply
        0xEB000005u, // same: bl span
        0xE5908004u, // ldr r8, [r0, #4]
        0xE0420007u, // sub r0, r2, r7
        0xE0471008u, // sub r1, r7, r8
        0xE1800801u, // orr r0, r0, r1, lsl #16
        0xE28DD008u, // add sp, sp, #8
        0xE8BD83F0u, // pop {r4-r9, pc}
        0xE3A03000u, // span: mov r3, #0
        0xE58D3000u, // str r3, [sp]
        0xE59F6018u, // ldr r6, rounds
        0xE59D3000u, // top: ldr r3, [sp]
        0xE1530006u, // cmp r3, r6
        0xAA000002u, // bge done
        0xE2833001u, // add r3, r3, #1
        0xE58D3000u, // str r3, [sp]
        0xEAFFFFF9u, // b top
        0xE12FFF1Eu, // done: bx lr
        rounds,      word,
    };
}

const uint32_t ROUND = 6; // instructions a round of the span's loop

// Ticks of 32768 Hz that `instructions` take at `cpuMHz` by the model:
// 13 cycles every 7 instructions.
double expectedTicks(uint64_t instructions, double cpuMHz) {
    return static_cast<double>(instructions) * 13 / 7 / cpuMHz * 32768 / 1e6;
}

struct Spans {
    uint32_t first = 0, second = 0; // ticks the program measured
    uint64_t virtualTime = 0;       // the device's at the end
    uint64_t skipped = 0;           // instructions the fast-forward charged
};

Spans runSpans(uint32_t rounds, uint32_t word, sim::ArmMode mode, bool fastForward) {
    auto engine = std::make_unique<sim::ArmEngine>(programOf(timedSpans(rounds, word)), LOAD, mode);
    engine->setFastForward(fastForward);
    sim::ArmEngine* arm = engine.get();
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    hh.run("launch");
    EXPECT_EQ(hh.dev().runState(), sim::RunState::Returned) << hh.dev().faultReason();
    auto code = static_cast<uint32_t>(hh.dev().exitCode().value_or(0));
    return {code & 0xFFFFu, code >> 16, hh.dev().virtualTime(), arm->instructionsSkipped()};
}

// Each span lasts its instructions at the CPU frequency in force, within a
// tick or two (the instructions around the loop, a count read mid-tick); a
// change of word between the spans changes the second's rate; the
// fast-forward skips the loop's rounds and the time is the same to the tick.
TEST(VirtualTime, ComputingMovesTheTimerAtTheCpuFrequency) {
    struct Case {
        const char* name;
        uint32_t rounds, word;
        double firstMHz, secondMHz;
    };
    const Case cases[] = {
        {"132 MHz", 0x40000, 0, 132, 132},
        {"132 then 264 MHz", 0x40000, COLOUR_264, 132, 264},
        {"132 then 66 MHz", 0x20000, COLOUR_66, 132, 66},
    };
    for (const auto& c : cases) {
        for (sim::ArmMode mode : BOTH_MODES) {
            std::string what = std::string(c.name) + ", " + modeName(mode);
            Spans with = runSpans(c.rounds, c.word, mode, true);
            EXPECT_NEAR(with.first, expectedTicks(uint64_t{c.rounds} * ROUND, c.firstMHz), 2)
                << what;
            EXPECT_NEAR(with.second, expectedTicks(uint64_t{c.rounds} * ROUND, c.secondMHz), 2)
                << what;
            Spans without = runSpans(c.rounds, c.word, mode, false);
            EXPECT_GT(with.skipped, uint64_t{c.rounds}) << what;
            EXPECT_EQ(without.skipped, 0u) << what;
            EXPECT_EQ(with.first, without.first) << what;
            EXPECT_EQ(with.second, without.second) << what;
            EXPECT_EQ(with.virtualTime, without.virtualTime) << what;
        }
    }
}

// ---- The native engine: the self-check's passes ----

// Puts `word` in force as the program does: the word, then the apply.
void putInForce(uint32_t word) {
    writeReg32(sim::hw::CLOCK, word);
    writeReg32(sim::hw::CLOCK_APPLY, sim::hw::CLOCK_APPLY_VALUE);
}

// The SP804 started free-running from 0xFFFFFFFF, its interrupt off; the
// Load is taken at its next tick.
void startFreeRunning() {
    writeReg32(sim::hw::TIMER + sim::hw::SP804_LOAD, 0xFFFFFFFFu);
    writeReg32(sim::hw::TIMER + sim::hw::SP804_CONTROL,
               sim::hw::SP804_ENABLE | sim::hw::SP804_32BIT);
}

uint32_t timerValue() {
    return readReg32(sim::hw::TIMER + sim::hw::SP804_VALUE);
}

// One pass as the search and checkloop.tns run it: the check, then the next
// fill.
void checkPass(SelfCheck& check) {
    EXPECT_EQ(runSelfCheck(&check), 1);
    prepareSelfCheck(&check);
}

// Ticks each pass took by the timer, one pass under each of `words` in
// turn, the word put in force between two passes.
std::vector<uint32_t> nativePassTicks(const std::vector<uint32_t>& words) {
    zt::Handheld hh(Model::Colour);
    SelfCheck check;
    initSelfCheck(&check);
    EXPECT_EQ(selfCheckOn(&check), 1);
    putInForce(words[0]);
    startFreeRunning();
    checkPass(check); // the Load is taken within it
    std::vector<uint32_t> ticks;
    uint32_t before = timerValue();
    for (uint32_t word : words) {
        putInForce(word);
        checkPass(check);
        uint32_t after = timerValue();
        ticks.push_back(before - after);
        before = after;
    }
    releaseSelfCheck(&check);
    EXPECT_EQ(hh.dev.runState(), sim::RunState::Running) << hh.dev.faultReason();
    return ticks;
}

// A pass natively lasts the same ticks every time (the fraction carried),
// half as many once a word of twice the CPU frequency is in force, twice as
// many at half of it.
TEST(VirtualTime, NativeSelfCheckPassesTakeTheirTime) {
    std::vector<uint32_t> ticks =
        nativePassTicks({COLOUR_132, COLOUR_132, COLOUR_264, COLOUR_264, COLOUR_66});
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_GT(ticks[0], 0u);
    EXPECT_NEAR(ticks[1], ticks[0], 1);
    EXPECT_NEAR(ticks[2], ticks[0] / 2.0, 1);
    EXPECT_NEAR(ticks[3], ticks[0] / 2.0, 1);
    EXPECT_NEAR(ticks[4], ticks[0] * 2.0, 1);
}

#ifdef ZORPA_CHECKLOOP_PATH

// The same passes under the ARM engine (checkloop.tns, a print after each):
// the native charge stands for the handheld's instructions, so a pass takes
// within a few in a hundred of the same time on both engines, and a span
// measured by the timer holds about as many passes.
TEST(VirtualTime, NativePassesTakeAboutTheArmEnginesTime) {
    auto engine = sim::ArmEngine::fromFile(ZORPA_CHECKLOOP_PATH, std::nullopt, sim::ArmMode::Fast);
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    std::vector<uint64_t> marks;
    hh.dev().addObserver([&](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Print) {
            marks.push_back(hh.dev().virtualTime());
        }
    });
    hh.run("launch");
    ASSERT_EQ(hh.dev().exitCode(), 0) << hh.dev().faultReason();
    ASSERT_GE(marks.size(), 2u);
    double arm =
        static_cast<double>(marks.back() - marks[0]) / static_cast<double>(marks.size() - 1);
    std::vector<uint32_t> native = nativePassTicks({COLOUR_132});
    EXPECT_NEAR(native[0] / arm, 1.0, 0.05) << native[0] << " ticks natively, " << arm << " on ARM";
}

#endif

} // namespace
