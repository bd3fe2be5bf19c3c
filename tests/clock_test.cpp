// The clock model on both hardware models: decoding and encoding the clock
// word and the frequencies, and setConfig's register writes as the device
// model sees them (the stepping ladder: clock_stepping_test.cpp).
#include "tests/clock_fixture.h"

#include "clock/clock.h"
#include "platform/platform.h"
#include "tests/fixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace clockTests;

// ---- Fields and frequencies ----

class ClockWord : public zt::ModelTest {};

struct Example {
    uint32_t word;
    Model model;
    Fields fields;
    int32_t base, divisor1, cpu, divisor2, ahb;
};

// The worked examples of the clock word.
const Example EXAMPLES[] = {
    {0x142002, GREY, {0, 20, 0, 1, 2}, 180, 2, 90, 2, 45},
    {0x1F1102, GREY, {1, 31, 0, 1, 1}, 27, 2, 13, 1, 13},
    {0x41004, GREY, {0, 4, 0, 2, 1}, 276, 4, 69, 1, 69},
    {0x142002, COLOUR, {0, 40, 0, 1, 2}, 240, 2, 120, 3, 40},
    {0x109002, COLOUR, {0, 33, 0, 1, 1}, 198, 2, 99, 2, 49},
    {0x2B1002, COLOUR, {0, 22, 1, 1, 1}, 132, 1, 132, 2, 66},
    {0x10A103, COLOUR, {1, 33, 0, 1, 2}, 48, 2, 24, 3, 8},
};

TEST_P(ClockWord, WorkedExamples) {
    for (const Example& e : EXAMPLES) {
        if (e.model != GetParam()) {
            continue;
        }
        SCOPED_TRACE(hex(e.word));
        const Fields& f = e.fields;
        int32_t word = static_cast<int32_t>(e.word);
        EXPECT_EQ(decode(word), f);
        EXPECT_EQ(getBase(f.baseFixed, f.baseStep), e.base);
        EXPECT_EQ(getDivisor1(f.cpuDiv, f.cpuDivMode), e.divisor1);
        EXPECT_EQ(getDivisor2(f.ahbDiv), e.divisor2);
        EXPECT_EQ(getCPU(f.baseFixed, f.baseStep, f.cpuDivMode, f.cpuDiv), e.cpu);
        EXPECT_EQ(getAHB(f.baseFixed, f.baseStep, f.cpuDivMode, f.cpuDiv, f.ahbDiv), e.ahb);
        EXPECT_EQ(getBaseconfig(word), e.base);
        EXPECT_EQ(getCPUconfig(word), e.cpu);
        EXPECT_EQ(getAHBconfig(word), e.ahb);
        // Bit 0 of the last example is ignored, so it does not come back.
        EXPECT_EQ(encode(f), word & ~1);
    }
}

// Every single bit, and a spread of whole words, keeps exactly the model's
// field bits through a decode and a re-encode.
TEST_P(ClockWord, RoundTripKeepsExactlyTheFieldBits) {
    uint32_t kept = colour() ? COLOUR_KEPT : GREY_KEPT;
    for (int bit = 0; bit < 32; ++bit) {
        int32_t word = static_cast<int32_t>(1u << bit);
        EXPECT_EQ(static_cast<uint32_t>(encode(decode(word))), (1u << bit) & kept) << "bit " << bit;
    }
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1664525u + 1013904223u;
        int32_t word = static_cast<int32_t>(x);
        ASSERT_EQ(static_cast<uint32_t>(encode(decode(word))), x & kept) << hex(x);
    }
}

TEST_P(ClockWord, DecodedFieldsFitTheirWidths) {
    // All ones decodes to every field's largest value.
    Fields top = decode(-1);
    EXPECT_EQ(top, colour() ? (Fields{1, 63, 3, 127, 7}) : (Fields{1, 31, 0, 127, 7}));
}

TEST_P(ClockWord, IgnoredBitsDecodeToTheSameFields) {
    if (colour()) {
        // Bit 0 and bits 24-31 set.
        int32_t noisy = static_cast<int32_t>(0x109003u | 0xFF000000u);
        EXPECT_EQ(decode(noisy), decode(0x109002));
        EXPECT_EQ(encode(decode(noisy)), 0x109002);
    } else {
        // Bit 15 and bits 21-22 set: not baseStep, no cpuDivMode.
        EXPECT_EQ(decode(0x769002), (Fields{0, 22, 0, 1, 1}));
        EXPECT_EQ(encode(decode(0x769002)), 0x161002);
    }
}

TEST_P(ClockWord, GreyScaleNeverEncodesCpuDivMode) {
    if (colour()) {
        EXPECT_EQ(makeConfig(0, 0, 3, 0, 0), 0x600000);
    } else {
        EXPECT_EQ(makeConfig(0, 0, 3, 0, 0), 0);
    }
}

TEST_P(ClockWord, CpuDivModeOneHalvesTheDivisorOnColourOnly) {
    // The same cpuDiv 1 in modes 0..3.
    const int32_t colourDivisors[] = {2, 1, 2, 2};
    for (int32_t mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(getDivisor1(1, mode), colour() ? colourDivisors[mode] : 2) << "mode " << mode;
    }
}

TEST_P(ClockWord, BaseEnds) {
    if (colour()) {
        EXPECT_EQ(getBase(0, 0), 0);
        EXPECT_EQ(getBase(0, 63), 378);
        EXPECT_EQ(getBase(1, 20), 48);
        // Base 0: every frequency is 0 MHz.
        EXPECT_EQ(getBaseconfig(0x1002), 0);
        EXPECT_EQ(getCPUconfig(0x1002), 0);
        EXPECT_EQ(getAHBconfig(0x1002), 0);
    } else {
        EXPECT_EQ(getBase(0, 0), 300);
        EXPECT_EQ(getBase(0, 31), 114);
        EXPECT_EQ(getBase(1, 20), 27);
    }
}

// A zero divisor comes only with a word the system did not make; it does not
// trap and gives a negative frequency, which the panel shows as "Infinite".
struct ZeroDivisor {
    Model model;
    uint32_t word;
    int32_t base, cpu, ahb;
};

const ZeroDivisor ZERO_DIVISORS[] = {
    {GREY, 0x142000, 180, -1, -1},   // cpuDiv 0
    {GREY, 0x140002, 180, 90, -1},   // ahbDiv 0
    {GREY, 0x140000, 180, -1, -1},   // both
    {COLOUR, 0x109000, 198, -1, -1}, // cpuDiv 0
    {COLOUR, 0x309000, 198, -1, -1}, // cpuDiv 0 in cpuDivMode 1
    {COLOUR, 0x100, 48, -1, -1},     // fixed base, cpuDiv 0
};

TEST_P(ClockWord, ZeroDivisorGivesANegativeFrequency) {
    for (const ZeroDivisor& z : ZERO_DIVISORS) {
        if (z.model != GetParam()) {
            continue;
        }
        SCOPED_TRACE(hex(z.word));
        int32_t word = static_cast<int32_t>(z.word);
        EXPECT_EQ(getBaseconfig(word), z.base);
        EXPECT_EQ(getCPUconfig(word), z.cpu);
        EXPECT_EQ(getAHBconfig(word), z.ahb);
    }
}

ZT_ON_BOTH_MODELS(ClockWord);

// ---- Hardware ----

class ClockHardware : public zt::ModelTest {};

TEST_P(ClockHardware, GetMemReadsTheClockRegister) {
    EXPECT_EQ(static_cast<uint32_t>(getMem(CLOCK_CONTROL_ADDR)), sim::powerOnClock(GetParam()));
}

TEST_P(ClockHardware, SetMemIsOneWrite) {
    setMem(CLOCK_CONTROL_ADDR, 0x109002);
    ASSERT_EQ(hh().dev.clockWrites().size(), 1u);
    EXPECT_EQ(hh().dev.clockWrites()[0].address, CLOCK_CONTROL_ADDR);
    EXPECT_EQ(hh().dev.clockWrites()[0].value, 0x109002u);
    // Not applied: the word in force is still the power-on word.
    EXPECT_EQ(hh().dev.clockInForce(), sim::powerOnClock(GetParam()));
    EXPECT_EQ(static_cast<uint32_t>(getMem(CLOCK_CONTROL_ADDR)), 0x109002u);
}

struct Apply {
    uint32_t word;
    int32_t interruptsBefore; // as passed to the interrupt control
};

// The word unaltered, even the power-on word the register already holds
// and words with bits outside the fields; from interrupts off (as the
// launcher starts a program) and on.
const Apply APPLIES[] = {
    {0x109002, -1},   {0x109002, 0},   {0x00561002, -1}, {0x00141002, 0},
    {0xFF10A103, -1}, {0xFFFFFFFF, 0}, {0x0, -1},
};

TEST_P(ClockHardware, SetConfigWritesWordThenApplyWithInterruptsOn) {
    for (const Apply& a : APPLIES) {
        // A fresh device for each row, so that each sees only its own writes.
        zt::Handheld fresh(GetParam());
        SCOPED_TRACE(hex(a.word) + " interrupts " + std::to_string(a.interruptsBefore));
        setInterrupts(a.interruptsBefore);
        int32_t before = fresh.dev.interrupts();

        int32_t result = setConfig(static_cast<int32_t>(a.word));

        const auto& writes = fresh.dev.clockWrites();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].address, CLOCK_CONTROL_ADDR);
        EXPECT_EQ(writes[0].value, a.word);
        EXPECT_EQ(writes[0].interrupts, 0);
        EXPECT_EQ(writes[1].address, CLOCK_APPLY_ADDR);
        EXPECT_EQ(writes[1].value, CLOCK_APPLY_VALUE);
        EXPECT_EQ(writes[1].interrupts, 0);
        EXPECT_EQ(fresh.dev.clockRegister(), a.word);
        EXPECT_EQ(fresh.dev.clockInForce(), a.word);
        // Restored; the restoring call returned the state it replaced, 0.
        EXPECT_EQ(fresh.dev.interrupts(), before);
        EXPECT_EQ(result, 0);
    }
}

TEST_P(ClockHardware, SetConfigTwiceWritesTwiceEach) {
    setConfig(0x109002);
    setConfig(0x109002);
    const auto& writes = hh().dev.clockWrites();
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].address, i % 2 == 0 ? CLOCK_CONTROL_ADDR : CLOCK_APPLY_ADDR);
    }
}

ZT_ON_BOTH_MODELS(ClockHardware);

} // namespace
