// The ARM engine: the real zorpa.tns against the native build, frame for
// frame, and small hand-assembled program files for the entry state, the
// service protocol and every kind of fault the engine must report.
#include "common/elf_file.h"
#include "sim/engines/arm_engine.h"
#include "sim/engines/native_engine.h"
#include "sim/cli/script.h"
#include "sim/engines/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using sim::KeypadKind;
using sim::Model;
using sim::RunState;

// zorpa.tns as the handheld build made it: $ZORPA_TNS, else the one this
// build tree made.
std::optional<std::string> tnsPath() {
    if (const char* env = std::getenv("ZORPA_TNS")) {
        return std::string(env);
    }
#ifdef ZORPA_TNS_PATH
    return std::string(ZORPA_TNS_PATH);
#else
    return std::nullopt;
#endif
}

class TempStore {
  public:
    TempStore() {
        std::string p = (std::filesystem::temp_directory_path() / "zorpa-arm-XXXXXX").string();
        if (mkdtemp(p.data()) == nullptr) {
            std::abort();
        }
        path_ = p;
    }
    ~TempStore() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A session on a fresh store with /documents/ndless in place.
struct Handheld {
    TempStore store;
    std::unique_ptr<sim::Session> session;

    Handheld(Model model, KeypadKind keypad, std::unique_ptr<sim::Engine> engine) {
        sim::DeviceConfig c;
        c.model = model;
        c.keypad = keypad;
        c.storeDir = store.path();
        session = std::make_unique<sim::Session>(c, std::move(engine));
        dev().store().makeDir("/documents");
        dev().store().makeDir("/documents/ndless");
    }
    sim::Device& dev() { return session->device(); }
    void run(const std::string& line) {
        std::istringstream in(line);
        auto commands = sim::parseScript(in, "test");
        sim::runScript(*session, commands, [](const std::string&) {});
    }
    std::vector<uint8_t> frame() {
        return std::vector<uint8_t>(dev().frame(), dev().frame() + dev().frameBytes());
    }
};

// ---- The real program against the native build ----

struct RealCase {
    Model model;
    KeypadKind keypad;
    uint32_t loadAddress;
};

std::string realName(const ::testing::TestParamInfo<RealCase>& info) {
    char load[16];
    std::snprintf(load, sizeof load, "%08X", info.param.loadAddress);
    return std::string(info.param.model == Model::Colour ? "Colour" : "Grey") +
           (info.param.keypad == KeypadKind::Touchpad ? "Touchpad" : "Clickpad") + "_At" + load;
}

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << (c.model == Model::Colour ? "colour" : "grey") << ", "
        << (c.keypad == KeypadKind::Touchpad ? "touchpad" : "clickpad") << ", loaded at 0x"
        << std::hex << c.loadAddress << std::dec;
}

class RealProgram : public ::testing::TestWithParam<RealCase> {};

// The first frame, each key's frame, the clock writes, the files and the
// program's end are the same bytes on both engines.
TEST_P(RealProgram, SameAsNative) {
    auto path = tnsPath();
    if (!path) {
        GTEST_SKIP() << "no zorpa.tns: the handheld toolchain (arm-none-eabi-g++) is absent";
    }
    const RealCase& c = GetParam();
    Handheld native(c.model, c.keypad, std::make_unique<sim::NativeEngine>());
    Handheld arm(c.model, c.keypad, sim::ArmEngine::fromFile(*path, c.loadAddress));
    // Both run the same program file, so the startup copy is the same too.
    auto file = arm.session->engine().programFile();
    ASSERT_TRUE(native.dev().store().writeAll(sim::PROGRAM_PATH, file));

    const std::vector<std::string> steps = {"launch",      "press right", "press down",
                                            "press minus", "press enter", "press var",
                                            "press up",    "press shift", "press esc"};
    for (const auto& step : steps) {
        native.run(step);
        arm.run(step);
        ASSERT_EQ(arm.dev().runState(), native.dev().runState())
            << step << ": " << arm.dev().faultReason();
        EXPECT_EQ(arm.dev().frames(), native.dev().frames()) << step;
        ASSERT_TRUE(arm.frame() == native.frame()) << "frames differ after " << step;
    }
    EXPECT_EQ(arm.dev().runState(), RunState::Returned);
    EXPECT_EQ(arm.dev().exitCode(), native.dev().exitCode());
    ASSERT_EQ(arm.dev().clockWrites().size(), native.dev().clockWrites().size());
    for (size_t i = 0; i < arm.dev().clockWrites().size(); ++i) {
        const auto& a = arm.dev().clockWrites()[i];
        const auto& n = native.dev().clockWrites()[i];
        EXPECT_EQ(a.address, n.address) << i;
        EXPECT_EQ(a.value, n.value) << i;
        EXPECT_EQ(a.interrupts, n.interrupts) << i;
    }
    EXPECT_FALSE(arm.dev().clockWrites().empty());
    auto state = arm.dev().store().readAll("/documents/ndless/zorpa.cfg.tns");
    ASSERT_TRUE(state);
    EXPECT_EQ(state, native.dev().store().readAll("/documents/ndless/zorpa.cfg.tns"));
}

INSTANTIATE_TEST_SUITE_P(
    BothModels, RealProgram,
    ::testing::Values(RealCase{Model::Colour, KeypadKind::Touchpad, 0x10800008u},
                      RealCase{Model::Colour, KeypadKind::Clickpad, 0x10A00004u},
                      RealCase{Model::Grey, KeypadKind::Touchpad, 0x10A00004u},
                      RealCase{Model::Grey, KeypadKind::Clickpad, 0x10800008u}),
    realName);

// Without --load-address the loader's block moves from start to start,
// 8-aligned and only 4-aligned in turn, and the program runs at each.
TEST(RealProgramStats, LoadAddressVariesAndPassesAreCounted) {
    auto path = tnsPath();
    if (!path) {
        GTEST_SKIP() << "no zorpa.tns: the handheld toolchain (arm-none-eabi-g++) is absent";
    }
    auto engine = sim::ArmEngine::fromFile(*path, std::nullopt);
    sim::ArmEngine* arm = engine.get();
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    for (int i = 0; i < 2; ++i) {
        hh.run("launch");
        hh.run("press right");
        hh.run("press esc");
        ASSERT_EQ(hh.dev().runState(), RunState::Returned) << hh.dev().faultReason();
    }
    const auto& s = arm->stats();
    ASSERT_EQ(s.starts.size(), 2u);
    EXPECT_EQ(s.starts[0].loadAddress % 8, 0u);
    EXPECT_EQ(s.starts[1].loadAddress % 8, 4u);
    // Every frame came from an interactive pass: the first of each start,
    // then one a key.
    EXPECT_GE(hh.dev().frames(), 4);
    EXPECT_EQ(s.interactivePasses.size(), static_cast<size_t>(hh.dev().frames()));
    EXPECT_TRUE(s.searchPasses.empty());
    EXPECT_GT(s.peakStackBytes, 0u);
    EXPECT_LE(s.peakStackBytes, sim::ARM_STACK_BUDGET);
    EXPECT_EQ(s.heapPeakBytes, hh.dev().frameBytes()); // the one frame buffer
    std::string json = arm->statsJson();
    EXPECT_NE(json.find("\"interactive_passes\": {\"count\": " + std::to_string(hh.dev().frames())),
              std::string::npos)
        << json;
}

// The power-on apply: a saved word and no search under way; the program puts
// the word in force without drawing, and the count to that write is kept.
TEST(RealProgramStats, PowerOnApplyIsCounted) {
    auto path = tnsPath();
    if (!path) {
        GTEST_SKIP() << "no zorpa.tns: the handheld toolchain (arm-none-eabi-g++) is absent";
    }
    auto engine = sim::ArmEngine::fromFile(*path, std::nullopt);
    sim::ArmEngine* arm = engine.get();
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    const int32_t record[5] = {0x00541002, 0, 0, 0, 0}; // config, phase idle
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), record, sizeof record);
    ASSERT_TRUE(hh.dev().store().writeAll("/documents/ndless/zorpa.cfg.tns", bytes));
    hh.dev().store().makeDir("/documents/ndless/startup");
    ASSERT_TRUE(
        hh.dev().store().writeAll("/documents/ndless/startup/zorpa.tns", arm->programFile()));
    hh.run("power-on");
    ASSERT_EQ(hh.dev().runState(), RunState::Returned) << hh.dev().faultReason();
    EXPECT_EQ(hh.dev().clockInForce(), 0x00541002u);
    EXPECT_EQ(hh.dev().frames(), 0);
    ASSERT_EQ(arm->stats().powerOnApply.size(), 1u);
    EXPECT_GT(arm->stats().powerOnApply[0], 0u);
    EXPECT_TRUE(arm->stats().interactivePasses.empty());
}

// The ELF file next to zorpa.tns names the functions of fault reports; a
// copy of zorpa.tns with one byte changed no longer matches it.
TEST(RealProgramSymbols, NameTheFunctionAtAnOffset) {
    auto path = tnsPath();
    if (!path) {
        GTEST_SKIP() << "no zorpa.tns: the handheld toolchain (arm-none-eabi-g++) is absent";
    }
    std::string elfPath = path->substr(0, path->size() - 4) + ".elf";
    zorpa::ElfFile elf(elfPath);
    uint32_t main = 0;
    ASSERT_TRUE(elf.findSymbol("main", main));
    auto engine = sim::ArmEngine::fromFile(*path, std::nullopt);
    EXPECT_EQ(engine->functionAt(main & ~1u), "main");
    EXPECT_EQ(engine->functionAt(0xFFFFFFF0u), "");

    TempStore dir;
    std::vector<uint8_t> changed = engine->programFile();
    changed[changed.size() / 2] ^= 1;
    std::ofstream(dir.path() + "/z.tns", std::ios::binary)
        .write(reinterpret_cast<const char*>(changed.data()),
               static_cast<std::streamsize>(changed.size()));
    std::filesystem::copy_file(elfPath, dir.path() + "/z.elf");
    EXPECT_EQ(sim::ArmEngine::fromFile(dir.path() + "/z.tns", std::nullopt)->functionAt(main & ~1u),
              "");
}

// ---- Hand-assembled program files ----

const uint32_t LOAD = 0x10800008u; // where the small programs are loaded
const uint32_t ENTRY = LOAD + 4;   // the image's first word

// "PRG\0", the instruction words, then `tail` (data at the image's end).
std::vector<uint8_t> programOf(const std::vector<uint32_t>& words, const std::string& tail = "") {
    std::vector<uint8_t> file = {'P', 'R', 'G', 0};
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// Launches `words` on a fresh handheld and runs it to its end.
std::unique_ptr<Handheld> runWords(const std::vector<uint32_t>& words, const std::string& tail = "",
                                   Model model = Model::Colour,
                                   sim::ArmMode mode = sim::ArmMode::Fast) {
    auto hh = std::make_unique<Handheld>(
        model, KeypadKind::Clickpad,
        std::make_unique<sim::ArmEngine>(programOf(words, tail), LOAD, mode));
    hh->run("launch");
    return hh;
}

const sim::ArmMode BOTH_MODES[] = {sim::ArmMode::Fast, sim::ArmMode::Strict};

const char* modeName(sim::ArmMode mode) {
    return mode == sim::ArmMode::Fast ? "Fast" : "Strict";
}

// Instruction words used below.
const uint32_t BX_LR = 0xE12FFF1Eu;
const uint32_t SAVE_LR = 0xE1A0500Eu;    // mov r5, lr (a swi overwrites lr)
const uint32_t RESTORE_LR = 0xE1A0E005u; // mov lr, r5
const uint32_t SWI_HWTYPE = 0xEF200002u;
const uint32_t MOV_R0_LCD = 0xE3A00103u;  // mov r0, #0xC0000000
const uint32_t ADD_R1_TAIL = 0xE28F1008u; // add r1, pc, #8: the word three after it
const uint32_t NOP = 0xE1A00000u;         // mov r0, r0
// Data after four instruction words: bytes 01 80 34 12, then the words
// 0x12345678 (8-aligned at the small programs' load address) and 0x89ABCDEF.
const std::string TAIL("\x01\x80\x34\x12\x78\x56\x34\x12\xEF\xCD\xAB\x89", 12);
const char LCD_REFUSED[] = "of the LCD controller's registers";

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
            "LcdWriteback", {MOV_R0_LCD, 0xE5B01010u, BX_LR}, "", LCD_REFUSED},  // ldr r1,[r0,#16]!
        FaultCase{"LcdLdm", {MOV_R0_LCD, 0xE8900006u, BX_LR}, "", LCD_REFUSED},  // ldm r0,{r1,r2}
        FaultCase{"LcdStm", {MOV_R0_LCD, 0xE8800006u, BX_LR}, "", LCD_REFUSED},  // stm r0,{r1,r2}
        FaultCase{"LcdLdrd", {MOV_R0_LCD, 0xE1C021D0u, BX_LR}, "", LCD_REFUSED}, // ldrd r2,[r0,#16]
        FaultCase{
            "LcdByteGrey", {MOV_R0_LCD, 0xE5D01010u, BX_LR}, "", LCD_REFUSED, false, Model::Grey}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A wait for interrupt is handed to the device; with no timer that could
// wake the processor the device itself reports it.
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
            EXPECT_NE(why.find("without reading a key, drawing a frame or calling a service"),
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

// A program that calls services for ever is not hung, but one script
// command runs no more than its budget; the next command has a budget anew.
TEST(HungLimit, CommandBudgetEndsALoopOfServices) {
    const std::vector<uint32_t> loop = {SWI_HWTYPE, 0xEAFFFFFDu}; // swi; b back to it
    auto engine = std::make_unique<sim::ArmEngine>(programOf(loop), LOAD);
    sim::ArmEngine* arm = engine.get();
    engine->setLimits(1000000, 5000000);
    Handheld hh(Model::Colour, KeypadKind::Clickpad, std::move(engine));
    hh.run("launch");
    ASSERT_EQ(hh.dev().runState(), RunState::Hung) << hh.dev().faultReason();
    EXPECT_NE(lastNote(hh.dev()).find("budget of 5000000 instructions"), std::string::npos)
        << lastNote(hh.dev());
    EXPECT_GE(arm->stats().starts[0].instructions, 5000000u);
    EXPECT_LT(arm->stats().starts[0].instructions, 5000100u);
}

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
