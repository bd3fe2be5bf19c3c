// Each hardware model on its own: its answers to the launcher and the
// registers, the compatibility mode's accesses, the frequencies of known
// clock words, and the heap's first-fit allocation.
#include "fixture.h"

#include "sim/device/handheld_map.h"
#include "sim/device/memory.h"

#include <map>
#include <vector>

namespace {

using sim::Model;

// Each model's answers: the launcher's hardware type and subtype, the id
// register, the keypad-type byte on both keypads (the CX II's launcher
// says touchpad whatever is fitted), what sits at 0x900B0000, and the
// SDRAM's size (the CM's 32 MiB: firebird, Hackspire's SDRAM-size byte).
TEST(Models, AnswerAsTheirHardware) {
    struct Case {
        Model model;
        int32_t hwType, subtype;
        uint32_t id;
        uint8_t touchpadByte, clickpadByte;
        bool converter; // the CX II's converter instead of the clock controller
        uint32_t sdramMiB;
    };
    const Case cases[] = {
        {Model::Grey, 0, 0, 0x01000010u, 4, 1, false, 32},
        {Model::Colour, 1, 0, 0x00000101u, 4, 1, false, 64},
        {Model::CM, 1, 1, 0x00000101u, 4, 1, false, 32},
        {Model::CXW, 1, 0, 0x00000101u, 4, 1, false, 64},
        {Model::CX2, 1, 2, 0x00000202u, 4, 4, true, 64},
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
            const uint32_t end = 0x10000000u + (c.sdramMiB << 20);
            EXPECT_NE(d.hostPointer(end - 4, 4), nullptr);
            EXPECT_EQ(d.hostPointer(end, 4), nullptr);
        }
    }
}

// Each model and keypad kind by its one name, as the options, a saved state
// and the window spell it; "color" and "gray" only where aliases are taken;
// the choices an error lists, in the rows' order.
TEST(Models, AreKnownByTheirNames) {
    const std::pair<Model, const char*> models[] = {{Model::Colour, "colour"},
                                                    {Model::Grey, "grey"},
                                                    {Model::CM, "cm"},
                                                    {Model::CXW, "cx-w"},
                                                    {Model::CX2, "cx2"}};
    for (const auto& [model, name] : models) {
        EXPECT_EQ(sim::modelName(model), name);
        EXPECT_EQ(sim::modelNamed(name, false), model);
    }
    EXPECT_EQ(sim::modelNamed("color", true), Model::Colour);
    EXPECT_EQ(sim::modelNamed("gray", true), Model::Grey);
    EXPECT_FALSE(sim::modelNamed("color", false));
    EXPECT_FALSE(sim::modelNamed("cx", true));
    EXPECT_EQ(sim::modelNames(), "colour, grey, cm, cx-w or cx2");
    for (auto keypad : {sim::KeypadKind::Touchpad, sim::KeypadKind::Clickpad}) {
        EXPECT_EQ(sim::keypadNamed(sim::keypadName(keypad)), keypad);
    }
    EXPECT_EQ(sim::keypadName(sim::KeypadKind::Clickpad), "clickpad");
    EXPECT_FALSE(sim::keypadNamed("Touchpad"));
    EXPECT_EQ(sim::keypadNames(), "touchpad or clickpad");
}

// The LCD controller's page under the launcher's compatibility mode (the
// CX of hardware W, the CX II) and without it, access by access as the
// native engine makes them: dropped writes to 0xC0000000-0xC000000C, the
// frame address at 0xC0000010, every access counted, the controller mapped
// back after 12 (of which a CX II's launcher spends 3), and a reset that
// starts the count afresh. What is not modelled faults, naming it.
TEST(CompatibilityMode, AccessKindsAndTheCount) {
    enum Op { R32, W32, R16, RESET };
    struct Step {
        Op op;
        uint32_t address = 0;
        int times = 1;
        bool faults = false;
        const char* reason = "";
    };
    struct Case {
        const char* what;
        Model model;
        std::vector<Step> steps;
        int counted; // emulated accesses at the end
    };
    const uint32_t TIMING0 = 0xC0000000, TIMING3 = 0xC000000C, FRAME = 0xC0000010,
                   OTHER = 0xC0000018;
    const char* EMULATED = "as the launcher's compatibility mode emulates it";
    const Case cases[] = {
        {"CX of hardware W: timing writes dropped, the frame read",
         Model::CXW,
         {{W32, TIMING0}, {W32, TIMING3}, {R32, FRAME, 3}},
         5},
        {"CX of hardware W: an unknown register faults",
         Model::CXW,
         {{R32, OTHER, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a timing register read faults",
         Model::CXW,
         {{R32, TIMING0, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a write of the frame register faults",
         Model::CXW,
         {{W32, FRAME, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a 16-bit read faults",
         Model::CXW,
         {{R16, FRAME, 1, true, "16-bit read"}},
         0},
        {"CX of hardware W: mapped back after 12, the timings reach the controller",
         Model::CXW,
         {{W32, TIMING0, 12}, {R32, FRAME}, {W32, TIMING0, 1, true, "does not know"}},
         12},
        {"CX II: the launcher has spent 3",
         Model::CX2,
         {{W32, TIMING3, 9}, {W32, TIMING3, 1, true, "does not know"}},
         12},
        {"a reset starts the count afresh",
         Model::CXW,
         {{W32, TIMING0, 12}, {RESET}, {W32, TIMING0, 2}},
         2},
        {"CX: no compatibility mode, a timing write faults",
         Model::Colour,
         {{R32, FRAME}, {W32, TIMING0, 1, true, "does not know"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir store;
        sim::Device d(zt::configFor(c.model, store.path()));
        d.beginBoot(false);
        for (const Step& s : c.steps) {
            for (int i = 0; i < s.times; ++i) {
                switch (s.op) {
                case R32:
                    EXPECT_EQ(d.read32(s.address), s.faults ? 0u : sim::modelFrameAddress(c.model));
                    break;
                case W32:
                    d.write32(s.address, 0x12345678u);
                    break;
                case R16:
                    d.read16(s.address);
                    break;
                case RESET:
                    d.pressReset();
                    d.beginBoot(false);
                    break;
                }
            }
            if (s.faults) {
                EXPECT_EQ(d.runState(), sim::RunState::Fault);
                EXPECT_NE(d.faultReason().find(s.reason), std::string::npos) << d.faultReason();
            } else {
                ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            }
        }
        EXPECT_EQ(d.lcdEmulatedAccesses(), c.counted);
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

namespace {

// First fit from the heap's bottom, block by block: what the heap's
// allocation must give, however it finds it.
uint32_t firstFit(const std::map<uint32_t, uint32_t>& blocks, uint32_t bytes, uint32_t alignment,
                  uint32_t offset) {
    auto fit = [&](uint32_t at) {
        uint32_t a = (at - offset + alignment - 1) / alignment * alignment + offset;
        return a < at ? a + alignment : a;
    };
    uint32_t candidate = fit(sim::hw::HEAP_BASE);
    for (const auto& [a, s] : blocks) {
        if (candidate + bytes <= a) {
            break;
        }
        if (a + s > candidate) {
            candidate = fit(a + s);
        }
    }
    return candidate + bytes > sim::hw::HEAP_BASE + sim::hw::HEAP_SIZE ? 0 : candidate;
}

} // namespace

// Allocations and releases in a seeded mix of sizes, alignments and orders
// land where a plain first fit puts them.
TEST(HeapAllocation, IsFirstFitFromTheBottom) {
    sim::Memory memory(sim::Model::Colour);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<uint32_t> live;
    for (int i = 0; i < 20000; ++i) {
        uint64_t r = next();
        if (r % 3 == 0 && !live.empty()) {
            size_t k = static_cast<size_t>(next() % live.size());
            ASSERT_TRUE(memory.release(live[k]));
            live.erase(live.begin() + static_cast<long>(k));
            continue;
        }
        uint32_t bytes = r % 5 == 0 ? static_cast<uint32_t>(next() % 40000) + 1
                                    : static_cast<uint32_t>(next() % 24) + 1;
        bool plain = r % 11 != 0;
        uint32_t alignment = plain ? 8 : 32, offset = plain ? 0 : 4;
        uint32_t expected = firstFit(memory.allocations(), bytes, alignment, offset);
        uint32_t got = memory.allocate(bytes, alignment, offset);
        ASSERT_EQ(got, expected) << "allocation " << i;
        if (got != 0) {
            live.push_back(got);
        }
    }
    uint32_t total = 0;
    for (const auto& [a, s] : memory.allocations()) {
        total += s;
    }
    EXPECT_EQ(memory.inUse(), total);
}
