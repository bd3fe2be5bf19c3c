// The device model's kinds of silent error, each made as told: flips in the
// largest block or anywhere in the program's memory, a weak cell under its
// neighbour pattern, gaps drawn at random around a mean, and, under the ARM
// engine, carry results one too high (both modes).
#include "arm_fixture.h"
#include "common/temp_folder.h"
#include "sim/device/device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using sim::BitFlip;
using sim::ErrorKind;

// A colour handheld whose power-on word (132 MHz) already errs.
sim::DeviceConfig erring(const std::string& store, ErrorKind kind, uint64_t every = 0) {
    sim::DeviceConfig c;
    c.storeDir = store;
    c.errors.fromMHz = 100;
    c.errors.kind = kind;
    c.errors.every = every;
    c.errors.seed = 7;
    return c;
}

// `actions` services that ask nothing of the device but count as actions.
void act(sim::Device& dev, int actions) {
    for (int i = 0; i < actions; ++i) {
        dev.askHwType();
    }
}

// Fills `words` words at `p` with `pattern(i)`.
template <typename Pattern> void fill(uint8_t* p, uint32_t words, Pattern pattern) {
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w = pattern(i);
        std::memcpy(p + 4 * i, &w, 4);
    }
}

TEST(ErrorKinds, WeakCellReadsItsNeighboursOnlyWhenBothHoldTheOther) {
    struct Case {
        uint32_t before, cell, after;
        int bit;
        bool misreads;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000, 0x00000000, 5, false}, // all alike
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 5, false},
        {0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 5, true},  // 1-0-1
        {0x00000000, 0xFFFFFFFF, 0x00000000, 31, true}, // 0-1-0
        {0xFFFFFFFF, 0x00000000, 0x00000000, 5, false}, // one neighbour only
        {0x00000020, 0x00000000, 0x00000020, 5, true},  // that bit alone counts
        {0xFFFFFFDF, 0x00000000, 0xFFFFFFDF, 5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::weakCellMisreads(c.before, c.cell, c.after, c.bit), c.misreads)
            << std::hex << c.before << " " << c.cell << " " << c.after << " bit " << c.bit;
    }
}

// The same fill at every word never shows the weak cell; a fill whose words
// alternate shows it at the first error, once: the cell then holds its
// neighbours' value.
TEST(ErrorKinds, WeakCellErrsUnderItsPatternAlone) {
    const uint32_t bytes = 64 << 10;
    struct Case {
        const char* fill;
        uint32_t (*pattern)(uint32_t);
        size_t errors;
    };
    const Case cases[] = {
        {"zeros", [](uint32_t) { return 0u; }, 0},
        {"ones", [](uint32_t) { return 0xFFFFFFFFu; }, 0},
        {"one word in two", [](uint32_t i) { return i % 2 ? 0xFFFFFFFFu : 0u; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        sim::TempFolder store;
        sim::Device dev(erring(store.path(), ErrorKind::WeakCell));
        dev.beginBoot(false);
        uint32_t block = dev.allocMem(bytes);
        uint8_t* p = dev.hostPointer(block, bytes);
        fill(p, bytes / 4, c.pattern);
        act(dev, 50);
        ASSERT_EQ(dev.bitFlips().size(), c.errors);
        if (c.errors == 0) {
            continue;
        }
        const BitFlip& f = dev.bitFlips()[0];
        EXPECT_EQ(f.kind, ErrorKind::WeakCell);
        uint32_t at = f.address & ~3u;
        ASSERT_GE(at, block + 4);
        ASSERT_LT(at, block + bytes - 4);
        int bit = int(f.address & 3) * 8 + f.bit;
        auto bitOf = [&](uint32_t address) {
            uint32_t w;
            std::memcpy(&w, dev.hostPointer(address, 4), 4);
            return (w >> bit) & 1u;
        };
        EXPECT_NE(bitOf(at), c.pattern((at - block) / 4) >> bit & 1u);
        EXPECT_EQ(bitOf(at), bitOf(at - 4));
        EXPECT_EQ(bitOf(at), bitOf(at + 4));
    }
}

// The buffer's flips stay in the largest block; the memory's reach every
// block, by its size.
TEST(ErrorKinds, MemoryFlipsReachEveryBlockBufferFlipsTheLargest) {
    for (ErrorKind kind : {ErrorKind::Buffer, ErrorKind::Memory}) {
        SCOPED_TRACE(sim::errorKindName(kind));
        sim::TempFolder store;
        sim::Device dev(erring(store.path(), kind));
        dev.beginBoot(false);
        uint32_t large = dev.allocMem(48 << 10);
        uint32_t small = dev.allocMem(16 << 10);
        act(dev, 2000);
        int inSmall = 0, inLarge = 0;
        for (const BitFlip& f : dev.bitFlips()) {
            EXPECT_EQ(f.kind, kind);
            inSmall += f.address >= small && f.address < small + (16 << 10);
            inLarge += f.address >= large && f.address < large + (48 << 10);
        }
        EXPECT_EQ(inSmall + inLarge, static_cast<int>(dev.bitFlips().size()));
        EXPECT_GT(inLarge, 1000);
        if (kind == ErrorKind::Buffer) {
            EXPECT_EQ(inSmall, 0);
        } else {
            EXPECT_GT(inSmall, 350); // a quarter of the bytes, 500 on average
            EXPECT_LT(inSmall, 650);
        }
    }
}

// Under a mean, the gaps are drawn at random around it: about `every` units
// between errors, at other places for another seed, the same for the same.
TEST(ErrorKinds, MeanGapsAreDrawnAtRandom) {
    auto count = [](uint64_t seed, std::vector<uint64_t>* at) {
        sim::ErrorModel m;
        m.fromMHz = 100;
        m.every = 1000;
        m.seed = seed;
        sim::SilentErrors errors(sim::Model::Colour, m);
        errors.inForce(sim::powerOnClock(sim::Model::Colour));
        uint64_t n = 0;
        for (uint64_t unit = 0; unit < 10000000; unit += 1000) {
            uint64_t due = errors.due(1000);
            n += due;
            if (at != nullptr && due > 0) {
                at->push_back(unit);
            }
        }
        return n;
    };
    std::vector<uint64_t> first, again, other;
    uint64_t n = count(1, &first);
    EXPECT_GT(n, 9700u); // 10000 expected; its spread is 100
    EXPECT_LT(n, 10300u);
    count(1, &again);
    count(2, &other);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Actions count as the clock's units on an engine that tells no
    // instructions: about one error in ten actions at a mean of 10.
    sim::TempFolder store;
    sim::Device dev(erring(store.path(), ErrorKind::Buffer, 10));
    dev.beginBoot(false);
    dev.allocMem(4096);
    act(dev, 10000);
    EXPECT_GT(dev.bitFlips().size(), 900u);
    EXPECT_LT(dev.bitFlips().size(), 1100u);
}

// ---- Under the ARM engine ----

// mov r2, #0; mov r3, #0x10000; loop: subs r3, r3, #1 (carry set: no
// borrow); adc r2, r2, #0; bne loop; mov r0, r2; bx lr: returns 65536.
const std::vector<uint32_t> CARRY_LOOP = {0xE3A02000u, 0xE3A03801u, 0xE2533001u, 0xE2A22000u,
                                          0x1AFFFFFCu, 0xE1A00002u, armt::BX_LR};
const uint32_t ADC_AT = armt::ENTRY + 12;

std::unique_ptr<armt::Handheld> runErring(const std::vector<uint32_t>& words,
                                          const std::string& tail, ErrorKind kind, uint64_t every,
                                          sim::ArmMode mode) {
    auto hh = std::make_unique<armt::Handheld>(
        sim::Model::Colour, sim::KeypadKind::Clickpad,
        std::make_unique<sim::ArmEngine>(armt::programOf(words, tail), armt::LOAD, mode));
    // The handheld of the fixture, made again with the error model.
    sim::DeviceConfig c = erring(hh->store.path(), kind, every);
    c.keypad = sim::KeypadKind::Clickpad;
    hh->session.reset();
    hh->session = std::make_unique<sim::Session>(
        c, std::make_unique<sim::ArmEngine>(armt::programOf(words, tail), armt::LOAD, mode));
    hh->dev().store().makeDir("/documents");
    hh->dev().store().makeDir("/documents/ndless");
    hh->run("launch");
    return hh;
}

class ArmErrors : public ::testing::TestWithParam<sim::ArmMode> {};

// Each carry error adds one to the loop's sum, at the ADC, in the register
// it writes; the gaps between them are counted in instructions (about 196k
// run, one in 20000 on average).
TEST_P(ArmErrors, CarryResultsAreOneTooHigh) {
    auto hh = runErring(CARRY_LOOP, "", ErrorKind::Carry, 20000, GetParam());
    ASSERT_EQ(hh->dev().runState(), sim::RunState::Returned) << hh->dev().faultReason();
    const auto& made = hh->dev().bitFlips();
    EXPECT_GE(made.size(), 3u);
    EXPECT_LE(made.size(), 20u);
    EXPECT_EQ(*hh->dev().exitCode(), 65536 + static_cast<int32_t>(made.size()));
    for (const BitFlip& f : made) {
        EXPECT_EQ(f.kind, ErrorKind::Carry);
        EXPECT_EQ(f.address, ADC_AT);
        EXPECT_EQ(f.offset, ADC_AT - armt::ENTRY);
        EXPECT_EQ(f.bit, 2); // r2
    }
}

// Without a carry instruction no carry error is made, however many are due.
TEST_P(ArmErrors, NoCarryInstructionNoCarryError) {
    std::vector<uint32_t> words = CARRY_LOOP;
    words[3] = 0xE2822001u; // add r2, r2, #1
    auto hh = runErring(words, "", ErrorKind::Carry, 2000, GetParam());
    ASSERT_EQ(hh->dev().runState(), sim::RunState::Returned);
    EXPECT_TRUE(hh->dev().bitFlips().empty());
    EXPECT_EQ(*hh->dev().exitCode(), 65536);
}

// Memory flips reach the program's own image, its code and constants, which
// the program allocated none of: the loader's block is the program's memory.
TEST_P(ArmErrors, MemoryFlipsReachTheImage) {
    const std::string tail(60000, '\0');
    auto hh = runErring(CARRY_LOOP, tail, ErrorKind::Memory, 20000, GetParam());
    const auto& made = hh->dev().bitFlips();
    ASSERT_GE(made.size(), 3u);
    std::vector<uint8_t> file = armt::programOf(CARRY_LOOP, tail);
    for (const BitFlip& f : made) {
        EXPECT_EQ(f.kind, ErrorKind::Memory);
        ASSERT_GE(f.address, armt::LOAD);
        ASSERT_LT(f.address, armt::LOAD + file.size());
        EXPECT_EQ(f.block, file.size());
        EXPECT_EQ(f.address - armt::LOAD, f.offset);
    }
    // Flips at different bits of one byte may cancel: each byte flipped an
    // odd number of times differs from the file.
    std::map<uint32_t, uint8_t> flipped;
    for (const BitFlip& f : made) {
        flipped[f.offset] ^= static_cast<uint8_t>(1u << f.bit);
    }
    const uint8_t* image = hh->dev().hostPointer(armt::LOAD, static_cast<uint32_t>(file.size()));
    for (const auto& [offset, bits] : flipped) {
        EXPECT_EQ(image[offset], file[offset] ^ bits) << offset;
    }
}

// A flip in the code runs as flipped: the engine translates the word again.
// The image is a round of 1000 `add r2, r2, #1` run 200 times; a flip in one
// of them (all but one bit of the word change what it does) changes the sum
// from then on, or ends the run in a fault. Translations kept from before
// the flip would give the sum of the file's code.
TEST_P(ArmErrors, FlippedCodeRunsAsFlipped) {
    std::vector<uint32_t> words = {0xE3A02000u, 0xE3A030C8u}; // mov r2, #0; mov r3, #200
    const uint32_t adds = 1000;
    words.insert(words.end(), adds, 0xE2822001u); // add r2, r2, #1
    // subs r3, r3, #1; bne to the first add; mov r0, r2; bx lr
    words.push_back(0xE2533001u);
    words.push_back(0x1A000000u | ((-(int32_t(adds) + 3)) & 0x00FFFFFF));
    words.push_back(0xE1A00002u);
    words.push_back(armt::BX_LR);
    auto hh = runErring(words, "", ErrorKind::Memory, 40000, GetParam());
    const auto& made = hh->dev().bitFlips();
    ASSERT_FALSE(made.empty());
    bool inAdds = false;
    for (const BitFlip& f : made) {
        inAdds |= f.offset >= 12 && f.offset < 12 + 4 * adds;
    }
    ASSERT_TRUE(inAdds);
    if (hh->dev().runState() == sim::RunState::Returned) {
        EXPECT_NE(*hh->dev().exitCode(), int32_t(200 * adds));
    } else {
        EXPECT_EQ(hh->dev().runState(), sim::RunState::Fault);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, ArmErrors, ::testing::ValuesIn(armt::BOTH_MODES),
                         [](const auto& info) { return std::string(armt::modeName(info.param)); });

} // namespace
