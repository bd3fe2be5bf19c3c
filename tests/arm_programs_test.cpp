// The ARM engine on small hand-assembled program files: the entry state,
// the service protocol, every kind of fault it must report, and a hung
// handheld.
#include "arm_fixture.h"

#include "sim/engines/arm_engine.h"
#include "sim/engines/native_engine.h"
#include "sim/session/script.h"
#include "sim/session/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace armt;
using sim::RunState;

struct ExitCase {
    const char* name;
    std::vector<uint32_t> words;
    int32_t exitCode;
    std::string tail = ""; // data after the code
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReturnsValue : public ::testing::TestWithParam<ExitCase> {};

// What the program finds at its entry and after a service call, in both modes.
TEST_P(ReturnsValue, AsTheLauncherLeavesIt) {
    for (sim::ArmMode mode : BOTH_MODES) {
        auto hh = runWords(GetParam().words, GetParam().tail, Model::Colour, mode);
        ASSERT_EQ(hh->dev().runState(), RunState::Returned)
            << modeName(mode) << ": " << hh->dev().faultReason();
        EXPECT_EQ(hh->dev().exitCode(), GetParam().exitCode) << modeName(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EntryAndServices, ReturnsValue,
    ::testing::Values(
        ExitCase{"Argc", {BX_LR}, 1},
        // argv[0] is the program's path; argv[1] is NULL.
        ExitCase{"Argv0", {0xE5910000u, 0xE5D00001u, BX_LR}, 'd'}, // ldr r0,[r1]; ldrb r0,[r0,#1]
        ExitCase{"ArgvEnd", {0xE5910004u, BX_LR}, 0},              // ldr r0,[r1,#4]
        ExitCase{"StackAligned8", {0xE20D0007u, BX_LR}, 0},        // and r0, sp, #7
        // Supervisor mode, IRQ and FIQ masked, ARM state.
        ExitCase{"Cpsr", {0xE10F0000u, 0xE20000FFu, BX_LR}, 0xD3}, // mrs r0,cpsr; and #0xff
        ExitCase{"EntryAddress", {0xE24F0008u, BX_LR}, static_cast<int32_t>(ENTRY)}, // sub r0,pc,#8
        ExitCase{"ServiceResult", {SAVE_LR, SWI_HWTYPE, RESTORE_LR, BX_LR}, 1},
        // The swi leaves lr at the instruction after it.
        ExitCase{"LinkAfterSwi",
                 {SAVE_LR, SWI_HWTYPE, 0xE1A0000Eu, RESTORE_LR, BX_LR}, // mov r0, lr
                 static_cast<int32_t>(ENTRY + 8)},
        // r4 does not survive a service: push {r4,lr}; mov r4,#5; swi; mov r0,r4; pop {r4,pc}
        ExitCase{"R4Clobbered",
                 {0xE92D4010u, 0xE3A04005u, SWI_HWTYPE, 0xE1A00004u, 0xE8BD8010u},
                 static_cast<int32_t>(0xDEAD0004u)},
        // The 16 bytes below sp take r0-r3 at every service: mvn r1,#0;
        // str r1,[sp,#-4]; mov r3,#42; swi; ldr r0,[sp,#-4] reads r3 back.
        ExitCase{"ScratchBelowSp",
                 {SAVE_LR, 0xE3E01000u, 0xE50D1004u, 0xE3A0302Au, SWI_HWTYPE, 0xE51D0004u,
                  RESTORE_LR, BX_LR},
                 42},
        // ... and the word below those 16 bytes keeps what was stored:
        // str r1,[sp,#-20]; swi; ldr r0,[sp,#-20].
        ExitCase{"BelowTheScratch",
                 {SAVE_LR, 0xE3E01000u, 0xE50D1014u, 0xE3A0302Au, SWI_HWTYPE, 0xE51D0014u,
                  RESTORE_LR, BX_LR},
                 -1},
        // The interrupt bits follow the interrupt-control service: 0 enables.
        ExitCase{"InterruptsOn",
                 {SAVE_LR, 0xE3A00000u, 0xEF00000Eu, 0xE10F0000u, 0xE20000C0u, RESTORE_LR, BX_LR},
                 0},
        ExitCase{"InterruptsOff",
                 {SAVE_LR, 0xE3E00000u, 0xEF00000Eu, 0xE10F0000u, 0xE20000C0u, RESTORE_LR, BX_LR},
                 0xC0},
        // Wait for interrupt on a one-shot SP804 timer (colour model): the
        // program sleeps until it expires and reads its raw interrupt status.
        ExitCase{"WaitForTimer",
                 {0xE3A01209u, // mov r1, #0x90000000
                  0xE381180Du, // orr r1, r1, #0xD0000
                  0xE3A00020u, // mov r0, #32
                  0xE5810000u, // str r0, [r1]        load
                  0xE3A000A3u, // mov r0, #0xA3
                  0xE5810008u, // str r0, [r1, #8]    enable, one-shot, 32-bit, interrupt
                  0xEE070F90u, // mcr p15, 0, r0, c7, c0, 4
                  0xE5910010u, // ldr r0, [r1, #0x10] RIS
                  BX_LR},
                 1},
        // Loads and stores of every form on the image's own page, which the
        // program owns only in part: fast mode carries each out itself.
        // r1 = the tail (add r1, pc, #8), one access, then bx lr.
        ExitCase{
            "SignedByte", {ADD_R1_TAIL, 0xE1D100D1u, NOP, BX_LR}, -128, TAIL}, // ldrsb r0,[r1,#1]
        ExitCase{
            "Halfword", {ADD_R1_TAIL, 0xE1D100B2u, NOP, BX_LR}, 0x1234, TAIL}, // ldrh r0,[r1,#2]
        ExitCase{"SignedHalfword",
                 {ADD_R1_TAIL, 0xE1D100FAu, NOP, BX_LR},
                 -30293,
                 TAIL}, // ldrsh r0,[r1,#10]
        ExitCase{"LoadMultiple",
                 {ADD_R1_TAIL, 0xE9910005u, NOP, BX_LR},
                 0x12345678,
                 TAIL}, // ldmib r1,{r0,r2}
        ExitCase{"Doubleword",
                 {ADD_R1_TAIL, 0xE1C120D4u, 0xE1A00003u, BX_LR}, // ldrd r2,[r1,#4]; mov r0,r3
                 static_cast<int32_t>(0x89ABCDEFu),
                 TAIL},
        ExitCase{"SwapByte", {ADD_R1_TAIL, 0xE1410092u, NOP, BX_LR}, 1, TAIL}, // swpb r0,r2,[r1]
        ExitCase{"StoreWriteback",
                 {ADD_R1_TAIL, 0xE5A11004u, 0xE5910000u, BX_LR}, // str r1,[r1,#4]!; ldr r0,[r1]
                 static_cast<int32_t>(ENTRY + 16),               // the base before the writeback
                 TAIL},
        ExitCase{
            "StorePostIndexed",
            {ADD_R1_TAIL, 0xE4C11001u, 0xE5510001u, BX_LR}, // strb r1,[r1],#1; ldrb r0,[r1,#-1]
            static_cast<int32_t>((ENTRY + 16) & 0xFFu),
            TAIL},
        // Plain 32-bit ldr and str reach the LCD controller's frame register.
        ExitCase{"LcdPlainWord",
                 {MOV_R0_LCD, 0xE5901010u, 0xE3A00000u, BX_LR}, // ldr r1,[r0,#16]; mov r0,#0
                 0}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// A formatted print takes its fifth and later arguments from the caller's stack.
TEST(ArmServices, PrintReadsStackArguments) {
    auto hh = runWords({SAVE_LR,
                        0xE3A01001u, // mov r1, #1
                        0xE3A02002u, // mov r2, #2
                        0xE3A03003u, // mov r3, #3
                        0xE3A00004u, // mov r0, #4
                        0xE3A06005u, // mov r6, #5
                        0xE92D0041u, // push {r0, r6}
                        0xE28F000Cu, // add r0, pc, #12: the format after the code
                        0xEF00000Au, // swi 0x0a
                        0xE28DD008u, // add sp, sp, #8
                        RESTORE_LR, BX_LR},
                       std::string("%i %i %i %i %i") + '\0');
    ASSERT_EQ(hh->dev().runState(), RunState::Returned) << hh->dev().faultReason();
    std::string printed;
    for (const auto& e : hh->dev().events()) {
        if (e.kind == sim::Event::Kind::Print) {
            printed = e.text;
        }
    }
    EXPECT_EQ(printed, "1 2 3 4 5");
}

struct FaultCase {
    const char* name;
    std::vector<uint32_t> words;
    std::string tail;
    std::string reason;      // part of the report
    bool strictOnly = false; // alignment: fast mode does not check it
    Model model = Model::Colour;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Each forbidden thing stops the boot with a report that says what, where
// (pc and instruction word) and with which registers, in strict mode and,
// but for alignment, in fast mode.
TEST_P(Faults, AreReported) {
    for (sim::ArmMode mode : BOTH_MODES) {
        if (mode == sim::ArmMode::Fast && GetParam().strictOnly) {
            continue;
        }
        auto hh = runWords(GetParam().words, GetParam().tail, GetParam().model, mode);
        ASSERT_EQ(hh->dev().runState(), RunState::Fault) << modeName(mode);
        const std::string& why = hh->dev().faultReason();
        EXPECT_NE(why.find(GetParam().reason), std::string::npos) << modeName(mode) << ": " << why;
        EXPECT_EQ(why.rfind("boot 1: ", 0), 0u) << why;
        EXPECT_NE(why.find("pc 0x"), std::string::npos) << why;
        EXPECT_NE(why.find(", instruction 0x"), std::string::npos) << why;
        EXPECT_NE(why.find(" sp=0x"), std::string::npos) << why;
        EXPECT_FALSE(hh->dev().exitCode());
    }
}

const uint32_t MOV_R0_SDRAM = 0xE3A00201u; // mov r0, #0x10000000: below the launcher's data

INSTANTIATE_TEST_SUITE_P(
    Forbidden, Faults,
    ::testing::Values(
        FaultCase{"UnknownService",
                  {0xEF123456u, BX_LR},
                  "",
                  "a service the handheld does not have (swi 0x00123456)"},
        FaultCase{"UnknownOsVariable", {0xEF800001u, BX_LR}, "", "an OS variable"},
        FaultCase{"Unmapped",
                  {0xE3A00202u, 0xE5901000u, BX_LR}, // mov r0,#0x20000000; ldr r1,[r0]
                  "",
                  "32-bit load from an address that is not the handheld's (address 0x20000000)"},
        FaultCase{"OutsideProgramMemory",
                  {MOV_R0_SDRAM, 0xE5801000u, BX_LR},
                  "", // str r1,[r0]
                  "32-bit store outside the program's memory"},
        FaultCase{"NullPointer",
                  {0xE3A00000u, 0xE5901000u, BX_LR},
                  "", // ldr r1,[#0]
                  "outside the program's memory"},
        FaultCase{"UnalignedWord",
                  {0xE24D0002u, 0xE5901000u, BX_LR},
                  "", // sub r0,sp,#2
                  "unaligned 32-bit load",
                  true},
        FaultCase{"UnalignedHalfword",
                  {0xE24D0003u, 0xE1D010B0u, BX_LR},
                  "", // ldrh r1,[r0]
                  "unaligned 16-bit load",
                  true},
        FaultCase{"LdrdOff8",
                  {0xE24D000Cu, 0xE1C020D0u, BX_LR},
                  "", // sub r0,sp,#12; ldrd r2,[r0]
                  "ldrd at an address that is not 8-aligned",
                  true},
        FaultCase{"StrdOff8",
                  {0xE24D000Cu, 0xE1C020F0u, BX_LR},
                  "", // strd r2,[r0]
                  "strd at an address that is not 8-aligned",
                  true},
        FaultCase{"Armv7Instruction",
                  {0xE3000001u, BX_LR},
                  "", // movw r0, #1
                  "an instruction the ARM926 (ARMv5TEJ) does not have"},
        FaultCase{"ExecutionOutsideImage",
                  {MOV_R0_SDRAM, 0xE12FFF10u},
                  "", // bx r0
                  "execution outside the program's image"},
        FaultCase{"StackOverflow",
                  {0xE24DD801u, 0xE58D0000u, BX_LR}, // sub sp,sp,#0x10000; str r0,[sp]
                  "",
                  "stack overflow"},
        FaultCase{"ServicePointer",
                  {MOV_R0_SDRAM, 0xEF00001Du, BX_LR},
                  "", // swi lenStr
                  "service 0x0000001D (lenStr): the text at 0x10000000 is not within the "
                  "program's memory"},
        // lenStr of the image's last word, which has no terminator.
        FaultCase{"UnterminatedString",
                  {0xE28F0004u, 0xEF00001Du, BX_LR}, // add r0, pc, #4: the word after bx lr
                  "AAAA",
                  "runs past the end of the program's image"},
        FaultCase{"Breakpoint", {0xE1200070u, BX_LR}, "", "processor breakpoint"},
        // The LCD controller's registers take plain 32-bit ldr/str only, on
        // every model: r0 = 0xC0000000, then one access of the frame register.
        FaultCase{"LcdByte", {MOV_R0_LCD, 0xE5D01010u, BX_LR}, "", LCD_REFUSED}, // ldrb r1,[r0,#16]
        FaultCase{"LcdHalf", {MOV_R0_LCD, 0xE1D011B0u, BX_LR}, "", LCD_REFUSED}, // ldrh r1,[r0,#16]
        FaultCase{"LcdByteStore", {MOV_R0_LCD, 0xE5C01010u, BX_LR}, "", LCD_REFUSED}, // strb
        FaultCase{
            "LcdPostIndexed", {MOV_R0_LCD, 0xE4901004u, BX_LR}, "", LCD_REFUSED}, // ldr r1,[r0],#4
        FaultCase{
            "LcdWriteback", {MOV_R0_LCD, 0xE5B01010u, BX_LR}, "", LCD_REFUSED}, // ldr r1,[r0,#16]!
        FaultCase{
            "LcdLoadPc", {MOV_R0_LCD, 0xE590F010u, BX_LR}, "", LCD_REFUSED},     // ldr pc,[r0,#16]
        FaultCase{"LcdLdm", {MOV_R0_LCD, 0xE8900006u, BX_LR}, "", LCD_REFUSED},  // ldm r0,{r1,r2}
        FaultCase{"LcdStm", {MOV_R0_LCD, 0xE8800006u, BX_LR}, "", LCD_REFUSED},  // stm r0,{r1,r2}
        FaultCase{"LcdLdrd", {MOV_R0_LCD, 0xE1C021D0u, BX_LR}, "", LCD_REFUSED}, // ldrd r2,[r0,#16]
        FaultCase{
            "LcdByteGrey", {MOV_R0_LCD, 0xE5D01010u, BX_LR}, "", LCD_REFUSED, false, Model::Grey},
        // Under the launcher's compatibility mode too (a breakpoint there).
        FaultCase{
            "LcdByteCxW", {MOV_R0_LCD, 0xE5D01010u, BX_LR}, "", LCD_REFUSED, false, Model::CXW},
        FaultCase{
            "LcdStmCxII", {MOV_R0_LCD, 0xE8800006u, BX_LR}, "", LCD_REFUSED, false, Model::CX2}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A wait for interrupt is handed to the device; with no timer that could
// wake the processor the device itself reports it.
// Under the launcher's compatibility mode plain 32-bit stores to the
// controller's timing registers are dropped and the frame register reads
// the frame (str r1,[r0]; str r1,[r0,#12]; ldr r0,[r0,#16]): three emulated
// accesses, in both modes, after the dialog. On the CX II the launcher has
// spent 3 before.
TEST(ArmCompatibility, TimingStoresDroppedTheFrameReadEachCounted) {
    for (Model model : {Model::CXW, Model::CX2}) {
        for (sim::ArmMode mode : BOTH_MODES) {
            SCOPED_TRACE(std::string(sim::modelName(model)) + " " + modeName(mode));
            auto hh = runWords({MOV_R0_LCD, 0xE5801000u, 0xE580100Cu, 0xE5900010u, BX_LR}, "",
                               model, mode);
            ASSERT_EQ(hh->dev().runState(), RunState::Returned) << hh->dev().faultReason();
            EXPECT_EQ(static_cast<uint32_t>(*hh->dev().exitCode()), hh->dev().frameAddress());
            EXPECT_EQ(hh->dev().lcdEmulatedAccesses(), model == Model::CX2 ? 6 : 3);
        }
    }
}

TEST(ArmFaults, IdleWithoutTimerReachesTheDevice) {
    auto hh = runWords({0xEE070F90u, BX_LR}, "", Model::Grey);
    ASSERT_EQ(hh->dev().runState(), RunState::Fault);
    EXPECT_NE(hh->dev().faultReason().find("idle with no interrupt"), std::string::npos)
        << hh->dev().faultReason();
}

// ---- A hung handheld ----

const uint32_t BRANCH_TO_SELF = 0xEAFFFFFEu; // b .

// The engine's report of a hung handheld: the last note among the events.
std::string lastNote(sim::Device& device) {
    std::string text;
    for (const auto& e : device.events()) {
        if (e.kind == sim::Event::Kind::Note) {
            text = e.text;
        }
    }
    return text;
}

struct HungCase {
    const char* name;
    uint32_t word; // the program's only instruction
    RunState end;
};

void PrintTo(const HungCase& c, std::ostream* os) {
    *os << c.name;
}

class Hung : public ::testing::TestWithParam<HungCase> {};

// A program that never reads a key, draws or calls a service ends as a hung
// handheld, with the place it loops at in the report; copies of `b .` with
// one bit flipped end hung or faulted, never running on.
TEST_P(Hung, EndsTheRun) {
    for (sim::ArmMode mode : BOTH_MODES) {
        auto engine = std::make_unique<sim::ArmEngine>(programOf({GetParam().word}), LOAD, mode);
        engine->setLimits(1000000, sim::ARM_COMMAND_BUDGET);
        Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
        hh.run("launch");
        ASSERT_EQ(hh.dev().runState(), GetParam().end)
            << modeName(mode) << ": " << hh.dev().faultReason();
        if (GetParam().end == RunState::Hung) {
            std::string why = lastNote(hh.dev());
            EXPECT_NE(why.find("without reading a key, drawing a frame or writing a file"),
                      std::string::npos)
                << why;
            EXPECT_NE(why.find("pc 0x1080000C"), std::string::npos) << why;
        }
        EXPECT_FALSE(hh.session->programRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(
    BranchToSelf, Hung,
    ::testing::Values(HungCase{"Plain", BRANCH_TO_SELF, RunState::Hung},
                      HungCase{"Link", BRANCH_TO_SELF ^ (1u << 24), RunState::Hung},    // bl .
                      HungCase{"Greater", BRANCH_TO_SELF ^ (1u << 29), RunState::Hung}, // bgt .
                      HungCase{"NextWord", BRANCH_TO_SELF ^ 1u, RunState::Fault}, // off the image
                      HungCase{"OverflowSet", BRANCH_TO_SELF ^ (1u << 31), RunState::Fault}), // bvs
    [](const ::testing::TestParamInfo<HungCase>& info) { return info.param.name; });

// The default limit: zorpa's longest quiet stretch is far below it, `b .`
// reaches it.
TEST(HungLimit, DefaultStopsABranchToSelf) {
    auto hh = runWords({BRANCH_TO_SELF});
    ASSERT_EQ(hh->dev().runState(), RunState::Hung) << hh->dev().faultReason();
}

// A program that writes a file for ever makes progress and is not hung,
// but one script command runs no more than its budget.
TEST(HungLimit, CommandBudgetEndsALoopThatWritesAFile) {
    const std::vector<uint32_t> loop = {
        0xE28F000Cu, // add r0, pc, #12: the path after the code
        0xE28F101Cu, // add r1, pc, #28: the mode after it
        0xEF000000u, // swi: open for writing (the file is emptied: a write)
        0xEF000003u, // swi: close the handle in r0
        0xEAFFFFFAu, // b back to the first word
    };
    auto engine = std::make_unique<sim::ArmEngine>(
        programOf(loop, std::string("/documents/x.tns\0\0\0\0w\0\0\0", 24)), LOAD);
    sim::ArmEngine* arm = engine.get();
    engine->setLimits(100000, 300000); // the budget past the hung limit
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    hh.run("launch");
    ASSERT_EQ(hh.dev().runState(), RunState::Hung) << hh.dev().faultReason();
    EXPECT_NE(lastNote(hh.dev()).find("budget of 300000 instructions"), std::string::npos)
        << lastNote(hh.dev());
    EXPECT_GE(arm->stats().starts[0].instructions, 300000u);
    EXPECT_LT(arm->stats().starts[0].instructions, 300100u);
}

// The engine keeps its emulator from start to start: a start of other bytes
// at the same address runs those bytes, not the blocks translated from the
// last start's, and the first program runs as before after it.
TEST(ArmStarts, OtherBytesAtTheSameAddressRunAsThemselves) {
    const uint32_t MOV_R0_1 = 0xE3A00001u, MOV_R0_2 = 0xE3A00002u;
    for (sim::ArmMode mode : BOTH_MODES) {
        auto engine =
            std::make_unique<sim::ArmEngine>(programOf({NOP, MOV_R0_1, BX_LR}), LOAD, mode);
        sim::ArmEngine* arm = engine.get();
        Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
        hh.dev().store().makeDir("/documents/ndless/startup");
        std::string why;
        ASSERT_TRUE(hh.dev().store().writeAll("/documents/ndless/startup/other.tns",
                                              programOf({NOP, MOV_R0_2, BX_LR}), &why))
            << why;
        std::vector<std::string> ends;
        for (const char* step : {"launch", "power-on", "launch"}) {
            hh.run(step);
            ends.push_back(std::to_string(hh.dev().exitCode().value_or(-1)));
        }
        EXPECT_EQ(ends, (std::vector<std::string>{"1", "2", "1"})) << modeName(mode);
        for (const auto& start : arm->stats().starts) {
            EXPECT_EQ(start.loadAddress, LOAD) << modeName(mode);
        }
    }
}

struct LoopCase {
    const char* name;
    std::vector<uint32_t> words; // ARM engine: the program
    std::string tail;
    const char* nativeLoop; // native engine: the hostile module's loop
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceLoop : public ::testing::TestWithParam<LoopCase> {};

// A program that calls services for ever but reads no key, draws no frame
// and writes no file is hung under the usual limits, on both engines, and
// the session that ends (the window closed under it) leaves nothing running.
TEST_P(ServiceLoop, IsHungOnBothEngines) {
    const LoopCase& c = GetParam();
    for (sim::ArmMode mode : BOTH_MODES) {
        SCOPED_TRACE(modeName(mode));
        auto hh = runWords(c.words, c.tail, Model::Colour, mode);
        ASSERT_EQ(hh->dev().runState(), RunState::Hung) << hh->dev().faultReason();
        EXPECT_NE(lastNote(hh->dev()).find("without reading a key, drawing a frame or writing a"),
                  std::string::npos)
            << lastNote(hh->dev());
        EXPECT_FALSE(hh->session->programRunning());
    }
    // At the loader's own address, which lies at the heap's bottom.
    Handheld atHeap(Model::Colour, KeypadKind::Clickpad,
                    std::make_unique<sim::ArmEngine>(programOf(c.words, c.tail)));
    atHeap.run("launch");
    EXPECT_EQ(atHeap.dev().runState(), RunState::Hung) << atHeap.dev().faultReason();
    setenv("ZORPA_HOSTILE_LOOP", c.nativeLoop, 1);
    Handheld hh(Model::Colour, KeypadKind::Clickpad,
                std::make_unique<sim::NativeEngine>(ZORPA_HOSTILE_MODULE));
    hh.run("launch");
    unsetenv("ZORPA_HOSTILE_LOOP");
    ASSERT_EQ(hh.dev().runState(), RunState::Hung) << hh.dev().faultReason();
    EXPECT_NE(lastNote(hh.dev()).find(std::to_string(sim::HUNG_ACTIONS) + " service calls"),
              std::string::npos)
        << lastNote(hh.dev());
    EXPECT_FALSE(hh.session->programRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ServiceLoop,
    ::testing::Values(LoopCase{"SwiInTwoInstructions", {SWI_HWTYPE, 0xEAFFFFFDu}, "", "hwtype"},
                      LoopCase{"PrintInALoop",
                               {0xE28F0004u, 0xEF00000Au, 0xEAFFFFFCu}, // add r0,pc,#4; swi 0x0a; b
                               std::string("x\n\0\0", 4),
                               "print"},
                      LoopCase{"OneByteAllocations",
                               {0xE3A00001u, 0xEF000005u, 0xEAFFFFFCu}, // mov r0,#1; swi 0x05; b
                               "",
                               "alloc"}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// --load-address that the heap cannot give is refused at the start.
TEST(ArmFaults, LoadAddressOutsideTheHeap) {
    Handheld hh(Model::Colour, KeypadKind::Clickpad,
                std::make_unique<sim::ArmEngine>(programOf({BX_LR}), 0x10000004u));
    hh.run("launch");
    ASSERT_EQ(hh.dev().runState(), RunState::Fault);
    EXPECT_NE(hh.dev().faultReason().find("--load-address 0x10000004"), std::string::npos)
        << hh.dev().faultReason();
}

} // namespace
