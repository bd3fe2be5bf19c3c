// The ARM engine's fast-forward of the busy wait: which loops it takes for
// a counter loop, and that a run with it gives the same counts, reports,
// events and frames as a run without it, in fast and in strict mode.
#include "arm_fixture.h"
#include "sim/session/report.h"
#include "sim/engines/arm_counter_loop.h"

#include <gtest/gtest.h>

namespace {

using namespace armt;
using sim::RunState;

// b<cond> from word `from` to word `to` of the image.
uint32_t branch(uint32_t cond, int from, int to) {
    return (cond << 28) | 0x0A000000u | (static_cast<uint32_t>(to - from - 2) & 0x00FFFFFFu);
}
const uint32_t AL = 0xE, LT = 0xB, GE = 0xA;
const uint32_t SUB_SP_8 = 0xE24DD008u;   // sub sp, sp, #8
const uint32_t ADD_SP_8 = 0xE28DD008u;   // add sp, sp, #8
const uint32_t LDR_R0_LIT = 0xE59F0000u; // ldr r0, [pc, #0]: the word two after it
const uint32_t MOV_R3_0 = 0xE3A03000u;
const uint32_t STR_R3 = 0xE58D3004u; // str r3, [sp, #4]
const uint32_t LDR_R3 = 0xE59D3004u; // ldr r3, [sp, #4]
const uint32_t LDR_R0 = 0xE59D0004u; // ldr r0, [sp, #4]
const uint32_t CMP_R3_R0 = 0xE1530000u;
const uint32_t ADD_R3_1 = 0xE2833001u;

// The program's own busy wait, as the compiler lays it out: the test at the
// top, the step below the return, the counter at sp + 4, the limit a word
// of the image. Returns the counter.
std::vector<uint32_t> rotatedWait(uint32_t limit, uint32_t step = ADD_R3_1,
                                  uint32_t store = STR_R3) {
    return {SUB_SP_8, LDR_R0_LIT, branch(AL, 2, 4),  limit,  MOV_R3_0, store,
            LDR_R3,   CMP_R3_R0,  branch(LT, 8, 12), LDR_R0, ADD_SP_8, BX_LR,
            LDR_R3,   step,       branch(AL, 14, 5)};
}
const uint32_t ROTATED_HEAD = 12 * 4; // the step: the one head a round is entered at

// One block a round, against an immediate limit of 0x100000, leaving by bge.
std::vector<uint32_t> blockWait(uint32_t compare = 0xE3520601u) { // cmp r2, #0x100000
    return {SUB_SP_8,    0xE3A02000u, 0xE58D2000u,                // mov r2, #0; str r2, [sp]
            0xE59D2000u, compare,     branch(GE, 5, 9),
            0xE2822001u, 0xE58D2000u, branch(AL, 8, 3), // add r2, r2, #1; str; b
            0xE59D0000u, ADD_SP_8,    BX_LR};
}

struct LoopCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> heads; // image offsets the recogniser finds
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<LoopCase> loopCases() {
    return {
        {"Rotated", rotatedWait(3000000), {ROTATED_HEAD, 6 * 4}},
        {"OneBlockImmediate", blockWait(), {3 * 4, 8 * 4}},
        // Not the shape: a step of 2, a conditional store, a counter in a
        // register, a limit the round changes (the counter itself).
        {"StepOfTwo", rotatedWait(3000000, 0xE2833002u), {}},
        {"ConditionalStore", rotatedWait(3000000, ADD_R3_1, 0xB58D3004u), {}},
        {"CounterInRegister",
         {MOV_R3_0, 0xE3A00601u, ADD_R3_1, CMP_R3_R0, branch(LT, 4, 2), 0xE1A00003u, BX_LR},
         {}},
        {"LimitMoves", blockWait(0xE1520002u) /* cmp r2, r2 */, {}},
    };
}

class CounterLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(CounterLoops, FoundByTheirShapeOnly) {
    std::vector<uint8_t> file = programOf(GetParam().words);
    auto loops = sim::findCounterLoops(file.data() + 4, static_cast<uint32_t>(file.size() - 4));
    std::vector<uint32_t> heads;
    for (const auto& l : loops) {
        heads.push_back(l.head);
    }
    std::sort(heads.begin(), heads.end());
    std::vector<uint32_t> expected = GetParam().heads;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heads, expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CounterLoops, ::testing::ValuesIn(loopCases()),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             return info.param.name;
                         });

// What a run leaves that the fast-forward must not change.
struct Outcome {
    std::string stats;
    std::string summary;
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> frames;
    RunState end = RunState::Running;
    std::string fault;
    uint64_t skipped = 0; // instructions charged for rounds not run
};

Outcome runOn(std::unique_ptr<sim::ArmEngine> engine, const std::string& script,
              Model model = Model::Colour) {
    sim::ArmEngine* arm = engine.get();
    Handheld hh(model, KeypadKind::Clickpad, std::move(engine));
    Outcome o;
    hh.dev().addObserver([&](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Frame) {
            o.frames.push_back(hh.frame());
        }
    });
    std::istringstream in(script);
    sim::runScript(*hh.session, sim::parseScript(in, "test"), [](const std::string&) {});
    for (const auto& e : hh.dev().events()) {
        o.events.push_back(std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.boot) +
                           " " + e.text);
    }
    o.stats = arm->statsJson();
    o.summary = sim::summaryJson(hh.dev());
    o.end = hh.dev().runState();
    o.fault = hh.dev().faultReason();
    o.skipped = arm->instructionsSkipped();
    return o;
}

void expectSame(const Outcome& with, const Outcome& without, const std::string& what) {
    EXPECT_EQ(with.stats, without.stats) << what;
    EXPECT_EQ(with.summary, without.summary) << what;
    EXPECT_EQ(with.events, without.events) << what;
    EXPECT_EQ(with.end, without.end) << what;
    EXPECT_EQ(with.fault, without.fault) << what;
    EXPECT_TRUE(with.frames == without.frames) << what << ": the frames differ";
}

// A small program with and without the fast-forward, with these limits.
Outcome runWordsWith(const std::vector<uint32_t>& words, sim::ArmMode mode, bool fastForward,
                     uint64_t hung = sim::ARM_HUNG_INSTRUCTIONS,
                     uint64_t budget = sim::ARM_COMMAND_BUDGET) {
    auto engine = std::make_unique<sim::ArmEngine>(programOf(words), LOAD, mode);
    engine->setFastForward(fastForward);
    engine->setLimits(hung, budget);
    return runOn(std::move(engine), "launch");
}

TEST_P(CounterLoops, RunTheSameWithAndWithoutTheFastForward) {
    for (sim::ArmMode mode : BOTH_MODES) {
        Outcome with = runWordsWith(GetParam().words, mode, true);
        Outcome without = runWordsWith(GetParam().words, mode, false);
        expectSame(with, without, modeName(mode));
        EXPECT_EQ(without.skipped, 0u);
        // Where there is a loop, nearly all of its rounds are skipped.
        EXPECT_EQ(with.skipped > 0, !GetParam().heads.empty()) << modeName(mode);
    }
}

// A wait longer than the hung limit or the command budget ends hung at the
// same instruction, with the same report (registers included), and a wait
// that ends right at a limit's look is not cut short.
TEST(FastForward, StopsAtTheSameLimits) {
    struct Limits {
        const char* name;
        uint32_t waitLimit;
        uint64_t hung, budget;
        RunState end;
    };
    const Limits cases[] = {
        {"hung", 0x7FFFFFFFu, 1000003, sim::ARM_COMMAND_BUDGET, RunState::Hung},
        {"budget", 0x7FFFFFFFu, sim::ARM_HUNG_INSTRUCTIONS, 2000001, RunState::Hung},
        // 7 instructions a round and 11 around them: 1,000,003 in all at 142,856.
        {"just under the hung limit", 142855, 1000003, sim::ARM_COMMAND_BUDGET, RunState::Returned},
        {"at the hung limit", 142856, 1000003, sim::ARM_COMMAND_BUDGET, RunState::Hung},
    };
    for (const auto& c : cases) {
        for (sim::ArmMode mode : BOTH_MODES) {
            std::string what = std::string(c.name) + ", " + modeName(mode);
            Outcome with = runWordsWith(rotatedWait(c.waitLimit), mode, true, c.hung, c.budget);
            Outcome without = runWordsWith(rotatedWait(c.waitLimit), mode, false, c.hung, c.budget);
            EXPECT_EQ(with.end, c.end) << what << ": " << with.fault;
            expectSame(with, without, what);
        }
    }
}

#ifdef ZORPA_TNS_PATH

std::unique_ptr<sim::ArmEngine> zorpaEngine(sim::ArmMode mode, bool fastForward) {
    auto engine = sim::ArmEngine::fromFile(ZORPA_TNS_PATH, 0x10A00004u, mode);
    engine->setFastForward(fastForward);
    return engine;
}

// zorpa.tns: key presses that change the panel (each followed by the busy
// wait), a save, and the search's starts, on both models.
TEST(FastForward, ZorpaGivesTheSameRun) {
    const char* script = "launch\npress right 2\npress down\npress minus\npress shift\n"
                         "press esc\ninstall /documents/ndless/startup/zorpa.tns\npower-on\n";
    for (Model model : {Model::Colour, Model::Grey}) {
        for (sim::ArmMode mode : BOTH_MODES) {
            std::string what =
                std::string(model == Model::Colour ? "colour, " : "grey, ") + modeName(mode);
            Outcome with = runOn(zorpaEngine(mode, true), script, model);
            Outcome without = runOn(zorpaEngine(mode, false), script, model);
            EXPECT_EQ(with.fault, "") << what;
            EXPECT_GT(with.frames.size(), 5u) << what;
            EXPECT_GT(with.skipped, 10000000u) << what;
            expectSame(with, without, what);
        }
    }
}

#endif

} // namespace
