// Strict mode's own checks on small hand-assembled programs: which
// instruction an alignment fault is told at, with what count, the forms
// of address an access can take, the accesses that never run, and a jump
// to an address that is not the handheld's.
#include "arm_fixture.h"

#include "sim/device/handheld_map.h"
#include "sim/engines/arm_engine.h"
#include "sim/shared/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace armt;
using sim::RunState;

const uint32_t SUB_R0_SP_2 = 0xE24D0002u;  // sub r0, sp, #2: a 2-aligned stack address
const uint32_t SUB_R0_SP_12 = 0xE24D000Cu; // sub r0, sp, #12: 4 modulo 8
const uint32_t MOV_R2_3 = 0xE3A02003u;     // mov r2, #3

struct AlignCase {
    const char* name;
    std::vector<uint32_t> words;
    unsigned at;                  // the faulting instruction's index among the words
    std::string reason;           // the start of the report's words, up to the address
    std::optional<int32_t> below; // the address told, as sp at the entry less this
};

void PrintTo(const AlignCase& c, std::ostream* os) {
    *os << c.name;
}

class StrictAlignment : public ::testing::TestWithParam<AlignCase> {};

// The fault is told at the very instruction, with the address of its first
// access that is not aligned, and the instructions of its whole block
// counted (the block's count is taken as it begins).
TEST_P(StrictAlignment, FaultsAtTheInstruction) {
    const AlignCase& c = GetParam();
    auto hh = runWords(c.words, "", Model::Colour, sim::ArmMode::Strict);
    ASSERT_EQ(hh->dev().runState(), RunState::Fault);
    const std::string& why = hh->dev().faultReason();
    std::string address =
        c.below ? " (address " +
                      sim::hexWord(sim::ARM_STACK_TOP - static_cast<uint32_t>(*c.below)) + ")"
                : "";
    EXPECT_EQ(why.rfind("boot 1: " + c.reason + address + "; pc " + sim::hexWord(ENTRY + 4 * c.at) +
                            ", instruction " + sim::hexWord(c.words[c.at]),
                        0),
              0u)
        << why;
    auto* engine = dynamic_cast<sim::ArmEngine*>(&hh->session->engine());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->stats().starts.size(), 1u);
    EXPECT_EQ(engine->stats().starts[0].instructions, c.words.size());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StrictAlignment,
    ::testing::Values(
        AlignCase{"AfterOthers",
                  {NOP, NOP, SUB_R0_SP_2, 0xE5901000u, BX_LR}, // ldr r1, [r0]
                  3,
                  "unaligned 32-bit load",
                  2},
        AlignCase{"ImmediateOffset",
                  {0xE1A0000Du, 0xE5801006u, BX_LR}, // mov r0, sp; str r1, [r0, #6]
                  1,
                  "unaligned 32-bit store",
                  -6},
        AlignCase{"RegisterOffset",
                  {MOV_R2_3, 0xE71D1082u, BX_LR}, // ldr r1, [sp, -r2, lsl #1]
                  1,
                  "unaligned 32-bit load",
                  6},
        AlignCase{"PostIndexed",
                  {SUB_R0_SP_2, 0xE4901004u, BX_LR}, // ldr r1, [r0], #4
                  1,
                  "unaligned 32-bit load",
                  2},
        AlignCase{"Writeback",
                  {SUB_R0_SP_12, 0xE5B01002u, BX_LR}, // ldr r1, [r0, #2]!
                  1,
                  "unaligned 32-bit load",
                  10},
        AlignCase{"HalfwordStore",
                  {0xE24D0005u, 0xE1C010B0u, BX_LR}, // sub r0, sp, #5; strh r1, [r0]
                  1,
                  "unaligned 16-bit store",
                  5},
        AlignCase{"SignedHalfword",
                  {0xE24D0007u, 0xE1D010F0u, BX_LR}, // sub r0, sp, #7; ldrsh r1, [r0]
                  1,
                  "unaligned 16-bit load",
                  7},
        AlignCase{"LoadMultiple",
                  {SUB_R0_SP_12, 0xE2800002u, 0xE8900006u, BX_LR}, // add r0, #2; ldm r0, {r1, r2}
                  2,
                  "unaligned 32-bit load",
                  10},
        AlignCase{"PushOffWord",
                  {0xE24DD002u, 0xE92D0006u, BX_LR}, // sub sp, #2; push {r1, r2}
                  1,
                  "unaligned 32-bit store",
                  10},
        AlignCase{"Swap",
                  {SUB_R0_SP_2, 0xE1002091u, BX_LR}, // swp r2, r1, [r0]
                  1,
                  "processor data abort", // the emulator's own check of an atomic access
                  std::nullopt},
        AlignCase{"DoublewordOff4",
                  {SUB_R0_SP_2, 0xE1C020D0u, BX_LR}, // ldrd r2, [r0]: not 4-aligned either
                  1,
                  "unaligned 32-bit load",
                  2},
        AlignCase{"DoublewordOff8",
                  {0xE24D0010u, 0xE1C020F4u, BX_LR}, // sub r0, sp, #16; strd r2, [r0, #4]
                  1,
                  "strd at an address that is not 8-aligned",
                  12},
        AlignCase{"ConditionPassed",
                  {SUB_R0_SP_2, 0xE1500000u, 0x05901000u, BX_LR}, // cmp r0, r0; ldreq r1, [r0]
                  2,
                  "unaligned 32-bit load",
                  2}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return info.param.name; });

// An access whose condition fails never happens, and nothing is checked
// of it; nor of byte accesses, nor of the register pages' own rules.
TEST(StrictMode, ChecksOnlyTheAccessesThatRun) {
    auto hh = runWords({SUB_R0_SP_2, 0xE1500000u, // cmp r0, r0
                        0x15901000u,              // ldrne r1, [r0]
                        0x11C020D0u,              // ldrned r2, [r0]
                        0x18900006u,              // ldmne r0, {r1, r2}
                        0xE5D01000u,              // ldrb r1, [r0]
                        0xE5C01001u,              // strb r1, [r0, #1]
                        0xE3A00000u, BX_LR},      // mov r0, #0
                       "", Model::Colour, sim::ArmMode::Strict);
    ASSERT_EQ(hh->dev().runState(), RunState::Returned) << hh->dev().faultReason();
    EXPECT_EQ(hh->dev().exitCode(), 0);
}

// The checks follow the words in memory, not those of the file: a word the
// program stores over one it ran before is checked as it runs next.
TEST(StrictMode, ChecksTheWordStoredOverAnother) {
    auto hh = runWords({SUB_R0_SP_2,
                        0xE3A03000u,         // mov r3, #0
                        NOP,                 // loop: the word replaced
                        0xE2833001u,         // add r3, r3, #1
                        0xE3530002u,         // cmp r3, #2
                        0x0A000002u,         // beq done
                        0xE59F200Cu,         // ldr r2, [pc, #12]: the word after bx lr
                        0xE50F201Cu,         // str r2, [pc, #-28]: over the loop's first word
                        0xEAFFFFF8u,         // b loop
                        0xE3A00000u,         // done: mov r0, #0
                        BX_LR, 0xE5901000u}, // ldr r1, [r0]
                       "", Model::Colour, sim::ArmMode::Strict);
    ASSERT_EQ(hh->dev().runState(), RunState::Fault);
    EXPECT_EQ(hh->dev().faultReason().rfind("boot 1: unaligned 32-bit load (address " +
                                                sim::hexWord(sim::ARM_STACK_TOP - 2) + "); pc " +
                                                sim::hexWord(ENTRY + 8),
                                            0),
              0u)
        << hh->dev().faultReason();
}

// A jump to an address with no memory (nor code: a register page) is told
// as such, at the address it went to; to memory outside the image, as that.
TEST(StrictMode, ExecutionWhereTheHandheldHasNoMemory) {
    struct Jump {
        uint32_t movR0; // mov r0, #address
        const char* reason;
    };
    for (Jump j : {Jump{0xE3A00202u, "boot 1: execution at an address that is not the handheld's "
                                     "(address 0x20000000); pc 0x20000000"},
                   Jump{0xE3A00209u, "boot 1: execution at an address that is not the handheld's "
                                     "(address 0x90000000); pc 0x90000000"},
                   Jump{0xE3A00000u, "boot 1: execution outside the program's image "
                                     "(address 0x00000000); pc 0x00000000"}}) {
        auto hh =
            runWords({j.movR0, 0xE12FFF10u}, "", Model::Colour, sim::ArmMode::Strict); // bx r0
        ASSERT_EQ(hh->dev().runState(), RunState::Fault);
        EXPECT_EQ(hh->dev().faultReason().rfind(j.reason, 0), 0u) << hh->dev().faultReason();
    }
}

} // namespace
