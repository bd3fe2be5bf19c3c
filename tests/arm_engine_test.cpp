// The ARM engine on the real zorpa.tns: frame for frame against the native
// build, and the figures and symbols it gathers.
#include "arm_fixture.h"

#include "common/elf_file.h"
#include "common/state_file.h"
#include "sim/engines/arm_engine.h"
#include "sim/engines/native_engine.h"
#include "sim/session/script.h"
#include "sim/session/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace armt;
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
    auto state = arm.dev().store().readAll(sim::STATE_FILE);
    ASSERT_TRUE(state);
    EXPECT_EQ(state, native.dev().store().readAll(sim::STATE_FILE));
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
    StateRecord record{0x00541002, PHASE_IDLE, 0, 0, 0};
    ASSERT_TRUE(hh.dev().store().writeAll(sim::STATE_FILE, sim::encodeStateFile(record)));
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

} // namespace
