// The search's self-check on its own: it passes on its fill again and again,
// with a fill of its own at every check,
// finds a single bit flipped anywhere in its buffer (a table of positions
// over the buffer's edges, cache-line and page boundaries and every bit lane,
// and a seeded sample of the rest), finds a kernel whose block went wrong at
// any bit, and is off, finding nothing, when the heap has no room for it.
// The memory sum the host build runs is the CRC-32 of the handheld's table
// steps.
#include "app/selfcheck.h"
#include "fixture.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A check with its buffer, on a fresh handheld; `bytes()` reaches the buffer
// as the device keeps it.
struct Checked {
    zt::Handheld hh{sim::Model::Colour};
    SelfCheck check;
    Checked() {
        initSelfCheck(&check);
        EXPECT_EQ(selfCheckOn(&check), 1);
    }
    ~Checked() { releaseSelfCheck(&check); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(check.words)); }
};

TEST(SelfCheck, PassesOnItsFillAgainAndAgain) {
    Checked c;
    ASSERT_NE(c.check.words, nullptr);
    // Allocated once, from the OS heap, as large as asked.
    const auto& blocks = c.hh.dev.allocations();
    ASSERT_EQ(blocks.count(c.hh.dev.handheldAddress(c.bytes())), 1u);
    EXPECT_EQ(blocks.at(c.hh.dev.handheldAddress(c.bytes())), CHECK_BUFFER_BYTES);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runSelfCheck(&c.check), 1) << "check " << i;
    }
    prepareSelfCheck(&c.check);
    EXPECT_EQ(runSelfCheck(&c.check), 1);
}

// Byte offsets in the buffer: its ends, the edges of a cache line (32
// bytes), of the 8 KiB data cache and of 4 KiB pages, the middle.
const uint32_t EDGES[] = {0,
                          1,
                          2,
                          3,
                          31,
                          32,
                          4095,
                          4096,
                          8191,
                          8192,
                          CHECK_BUFFER_BYTES / 2 - 1,
                          CHECK_BUFFER_BYTES / 2,
                          CHECK_BUFFER_BYTES - 8193,
                          CHECK_BUFFER_BYTES - 4,
                          CHECK_BUFFER_BYTES - 1};

// Every bit of each edge byte, then a seeded sample of positions anywhere:
// each flip alone is found, and once the fill is written again the check
// passes again.
TEST(SelfCheck, FindsASingleFlippedBitAnywhereInItsBuffer) {
    Checked c;
    ASSERT_NE(c.check.words, nullptr);
    std::vector<std::pair<uint32_t, int>> flips;
    for (uint32_t at : EDGES) {
        for (int bit = 0; bit < 8; ++bit) {
            flips.push_back({at, bit});
        }
    }
    uint64_t s = 0x5EED;
    for (int i = 0; i < 64; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        flips.push_back({static_cast<uint32_t>((s >> 20) % CHECK_BUFFER_BYTES),
                         static_cast<int>((s >> 8) % 8)});
    }
    for (const auto& [at, bit] : flips) {
        c.bytes()[at] ^= static_cast<uint8_t>(1u << bit);
        EXPECT_EQ(runSelfCheck(&c.check), 0) << "byte " << at << " bit " << bit;
        prepareSelfCheck(&c.check);
        EXPECT_EQ(runSelfCheck(&c.check), 1) << "after byte " << at << " bit " << bit;
    }
}

// The kernel maps its block one to one, round after round: a block with any
// bit wrong ends elsewhere, so a result that went wrong anywhere is found.
TEST(SelfCheck, FindsAWrongKernelResult) {
    EXPECT_EQ(checkKernel(CHECK_KERNEL_START), 1);
    for (int word = 0; word < MIX_WORDS; ++word) {
        for (int bit : {0, 1, 7, 15, 16, 30, 31}) {
            MixBlock wrong = CHECK_KERNEL_START;
            wrong.word[word] ^= 1u << bit;
            EXPECT_EQ(checkKernel(wrong), 0) << "word " << word << " bit " << bit;
        }
    }
}

// Every fill in turn passes (its CRC made at build time is right), and each
// check meets a fill other than the last one's, at every word but a few.
TEST(SelfCheck, EachCheckHasAFillOfItsOwn) {
    Checked c;
    ASSERT_NE(c.check.words, nullptr);
    std::vector<uint32_t> before(c.check.words, c.check.words + CHECK_WORDS);
    for (uint32_t i = 0; i <= CHECK_FILLS; ++i) {
        EXPECT_EQ(runSelfCheck(&c.check), 1) << "fill " << c.check.fill;
        prepareSelfCheck(&c.check);
        std::vector<uint32_t> now(c.check.words, c.check.words + CHECK_WORDS);
        long same = 0;
        for (uint32_t w = 0; w < CHECK_WORDS; ++w) {
            same += now[w] == before[w] ? 1 : 0;
        }
        EXPECT_LT(same, 16) << "fill " << c.check.fill;
        before = now;
    }
    EXPECT_EQ(c.check.fill, 1u);
}

// The steps the kernel is made of give the ARM926's known results at the
// edges of the carry, the shifts, the signed loads and the long multiplies,
// so the kernel's expected block is the one the handheld's instructions
// make (the ARM engine runs the assembly against it in every search).
TEST(SelfCheck, KernelStepsGiveTheProcessorsResults) {
    struct Carry {
        bool add;
        uint32_t a, b, carryIn, result, carryOut;
    };
    const Carry carries[] = {
        {true, 0xFFFFFFFFu, 1, 0, 0, 1},           // adds wraps, carry out
        {true, 0xFFFFFFFFu, 0, 1, 0, 1},           // adcs: the carry in wraps it
        {true, 0x7FFFFFFFu, 0, 1, 0x80000000u, 0}, // signed overflow is no carry
        {true, 1, 2, 1, 4, 0},
        {false, 5, 3, 1, 2, 1},           // sbcs with no borrow to take
        {false, 5, 3, 0, 1, 1},           // the borrow taken
        {false, 0, 0, 0, 0xFFFFFFFFu, 0}, // borrowing below 0
        {false, 3, 3, 1, 0, 1},           // equal: no borrow
        {false, 0, 0xFFFFFFFFu, 1, 1, 0},
    };
    for (const Carry& k : carries) {
        uint32_t c = k.carryIn;
        uint32_t r = k.add ? addWithCarry(k.a, k.b, &c) : subtractWithCarry(k.a, k.b, &c);
        EXPECT_EQ(r, k.result) << (k.add ? "add " : "subtract ") << k.a << ", " << k.b;
        EXPECT_EQ(c, k.carryOut) << (k.add ? "add " : "subtract ") << k.a << ", " << k.b;
    }
    EXPECT_EQ(rotateRight(0x80000001u, 1), 0xC0000000u);
    EXPECT_EQ(rotateRight(0x12345678u, 0), 0x12345678u); // ror by a register of 0
    EXPECT_EQ(rotateRight(0x12345678u, 16), 0x56781234u);
    EXPECT_EQ(shiftRightArithmetic(0x80000000u, 31), 0xFFFFFFFFu);
    EXPECT_EQ(shiftRightArithmetic(0x40000000u, 30), 1u);
    EXPECT_EQ(productUnsigned(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
    EXPECT_EQ(productSigned(0xFFFFFFFFu, 0xFFFFFFFFu), 1ull);        // -1 * -1
    EXPECT_EQ(productSigned(0x80000000u, 2), 0xFFFFFFFF00000000ull); // -2^31 * 2
    const uint32_t block[2] = {0x8081F2F3u, 0x00FF7F80u};
    EXPECT_EQ(loadByte(block, 1), 0xF2u);
    EXPECT_EQ(loadSignedByte(block, 3), 0xFFFFFF80u);
    EXPECT_EQ(loadSignedByte(block, 5), 0x7Fu);
    EXPECT_EQ(loadSignedByte(block, 6), 0xFFFFFFFFu);
    EXPECT_EQ(loadSignedHalf(block, 2), 0xFFFF8081u);
    EXPECT_EQ(loadSignedHalf(block, 4), 0x7F80u);
    EXPECT_EQ(loadHalf(block, 2), 0x8081u);
    uint32_t stored[2] = {0x11223344u, 0x55667788u};
    storeBits(stored, 5, 0xABCDu, 0xFFu);       // strb: the low byte only
    storeBits(stored, 2, 0x1234ABCDu, 0xFFFFu); // strh
    EXPECT_EQ(stored[0], 0xABCD3344u);
    EXPECT_EQ(stored[1], 0x5566CD88u);
}

// With the heap full the allocation fails: the check is off, asked for once,
// and finds nothing.
TEST(SelfCheck, IsOffWhenTheHeapHasNoRoom) {
    zt::Handheld hh(sim::Model::Grey);
    while (hh.dev.allocAligned(CHECK_BUFFER_BYTES, 8, 0) != 0) {
    }
    SelfCheck check;
    initSelfCheck(&check);
    EXPECT_EQ(selfCheckOn(&check), 0);
    EXPECT_EQ(selfCheckOn(&check), 0);
    EXPECT_EQ(runSelfCheck(&check), 1);
    prepareSelfCheck(&check);
    releaseSelfCheck(&check);
}

// The host's memory sum (a library's CRC-32) gives what crc32Word's table
// steps, which the handheld runs and the fill's sum is made with, give: on
// the standard check value, on no words, and on seeded buffers of lengths
// around the library's block sizes, up to the check's whole buffer.
TEST(SelfCheck, MemorySumIsTheTableStepsCrc) {
    const uint32_t digits[2] = {0x34333231u, 0x38373635u}; // "12345678"
    EXPECT_EQ(crcOfWords(digits, 2), 0x9AE0DAAFu);
    EXPECT_EQ(crcOfWords(digits, 0), 0u);
    uint32_t state = 1;
    std::vector<uint32_t> words(CHECK_WORDS);
    for (uint32_t& w : words) {
        state = state * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT;
        w = checkPattern(state);
    }
    for (uint32_t count : {1u, 3u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, CHECK_WORDS}) {
        uint32_t crc = CRC32_START;
        for (uint32_t i = 0; i < count; ++i) {
            crc = crc32Word(crc, words[i]);
        }
        EXPECT_EQ(crcOfWords(words.data(), count), ~crc) << count << " words";
    }
}

} // namespace
