// The clock model on both hardware models: decoding and encoding the clock
// word, the frequencies, the stepping ladder and its limits, and setConfig's
// register writes as the device model sees them.
#include "clock/clock.h"
#include "platform/platform.h"
#include "tests/fixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using sim::Model;
const Model GREY = Model::Grey;
const Model COLOUR = Model::Colour;

// Bits a word keeps through a decode and a re-encode.
const uint32_t COLOUR_KEPT = 0x7FF1FE;
const uint32_t GREY_KEPT = 0x1F71FE;

struct Fields {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    bool operator==(const Fields& o) const {
        return baseFixed == o.baseFixed && baseStep == o.baseStep && cpuDivMode == o.cpuDivMode &&
               cpuDiv == o.cpuDiv && ahbDiv == o.ahbDiv;
    }
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{" << f.baseFixed << ", " << f.baseStep << ", " << f.cpuDivMode << ", "
               << f.cpuDiv << ", " << f.ahbDiv << "}";
}

Fields decode(int32_t word) {
    Fields f;
    extrConfig(word, &f.baseFixed, &f.baseStep, &f.cpuDivMode, &f.cpuDiv, &f.ahbDiv);
    return f;
}

int32_t encode(const Fields& f) {
    return makeConfig(f.baseFixed, f.baseStep, f.cpuDivMode, f.cpuDiv, f.ahbDiv);
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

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

// ---- Stepping ----

enum Op { INC_BASE, DEC_BASE, INC_CPU, DEC_CPU, INC_AHB, DEC_AHB };
const char* const OP_NAMES[] = {"increaseBase", "decreaseBase", "increaseCPU",
                                "decreaseCPU",  "increaseAHB",  "decreaseAHB"};
const Op ALL_OPS[] = {INC_BASE, DEC_BASE, INC_CPU, DEC_CPU, INC_AHB, DEC_AHB};

int32_t applyField(Op op, Fields* f) {
    switch (op) {
    case INC_BASE:
        return increaseBase(&f->baseFixed, &f->baseStep);
    case DEC_BASE:
        return decreaseBase(&f->baseFixed, &f->baseStep);
    case INC_CPU:
        return increaseCPU(&f->cpuDivMode, &f->cpuDiv);
    case DEC_CPU:
        return decreaseCPU(&f->cpuDivMode, &f->cpuDiv);
    case INC_AHB:
        return increaseAHB(&f->ahbDiv);
    case DEC_AHB:
        return decreaseAHB(&f->ahbDiv);
    }
    return -1;
}

int32_t applyWord(Op op, int32_t* word) {
    switch (op) {
    case INC_BASE:
        return increaseBaseconfig(word);
    case DEC_BASE:
        return decreaseBaseconfig(word);
    case INC_CPU:
        return increaseCPUconfig(word);
    case DEC_CPU:
        return decreaseCPUconfig(word);
    case INC_AHB:
        return increaseAHBconfig(word);
    case DEC_AHB:
        return decreaseAHBconfig(word);
    }
    return -1;
}

class Stepping : public zt::ModelTest {};

struct Sequence {
    Model model;
    uint32_t start;
    Op op;
    int32_t result;
    uint32_t after;
    int32_t base, cpu, ahb;
};

// The worked sequences of the ladder, and the ignored bits that a refusal
// keeps and a change clears.
const Sequence SEQUENCES[] = {
    {GREY, 0x1E2002, DEC_BASE, 1, 0x1F2002, 114, 57, 28},
    {GREY, 0x1F2002, DEC_BASE, 1, 0x1F2102, 27, 13, 6},
    {GREY, 0x1F2102, DEC_BASE, 0, 0x1F2102, 27, 13, 6},
    {GREY, 0x1F2102, INC_BASE, 1, 0x1F2002, 114, 57, 28},
    {COLOUR, 0x109002, INC_CPU, 1, 0x309002, 198, 198, 99},
    {COLOUR, 0x309002, INC_CPU, 0, 0x309002, 198, 198, 99},
    {COLOUR, 0x309002, DEC_CPU, 1, 0x509002, 198, 99, 49},
    {COLOUR, 0x509002, DEC_CPU, 1, 0x509004, 198, 49, 24},
    {COLOUR, 0x10A103, INC_BASE, 1, 0x4A002, 54, 27, 9},
    {COLOUR, 0x10A103, DEC_BASE, 1, 0x3A002, 42, 21, 7},
    {COLOUR, 0xFF109003, INC_AHB, 1, 0x108002, 198, 99, 99},
    {COLOUR, 0x108002, INC_AHB, 0, 0x108002, 198, 99, 99},
    {COLOUR, 0xFF108003, INC_AHB, 0, 0xFF108003, 198, 99, 99},
    {GREY, 0xFF969003, DEC_AHB, 1, 0x162002, 168, 84, 42},
    {GREY, 0xFF961003, INC_AHB, 0, 0xFF961003, 168, 84, 84},
};

TEST_P(Stepping, WorkedSequences) {
    for (const Sequence& s : SEQUENCES) {
        if (s.model != GetParam()) {
            continue;
        }
        SCOPED_TRACE(std::string(OP_NAMES[s.op]) + "config of " + hex(s.start));
        int32_t word = static_cast<int32_t>(s.start);
        EXPECT_EQ(applyWord(s.op, &word), s.result);
        EXPECT_EQ(static_cast<uint32_t>(word), s.after) << hex(static_cast<uint32_t>(word));
        EXPECT_EQ(getBaseconfig(word), s.base);
        EXPECT_EQ(getCPUconfig(word), s.cpu);
        EXPECT_EQ(getAHBconfig(word), s.ahb);
    }
}

struct FieldCase {
    Model model;
    Op op;
    Fields before;
    int32_t result;
    Fields after;
};

// Each row: fields before, the result, and the fields after (the same
// fields after a refusal).
const FieldCase FIELD_CASES[] = {
    // Base on the colour model.
    {COLOUR, INC_BASE, {0, 62, 0, 1, 1}, 1, {0, 63, 0, 1, 1}},
    {COLOUR, INC_BASE, {0, 63, 0, 1, 1}, 0, {0, 63, 0, 1, 1}},
    {COLOUR, INC_BASE, {1, 63, 0, 1, 1}, 0, {1, 63, 0, 1, 1}}, // stale step of a fixed base
    {COLOUR, INC_BASE, {1, 20, 0, 1, 1}, 1, {0, 9, 0, 1, 1}},
    {COLOUR, DEC_BASE, {1, 20, 0, 1, 1}, 1, {0, 7, 0, 1, 1}},
    {COLOUR, DEC_BASE, {1, 0, 0, 1, 1}, 0, {1, 0, 0, 1, 1}}, // stale step of a fixed base
    {COLOUR, DEC_BASE, {0, 1, 0, 1, 1}, 1, {0, 0, 0, 1, 1}},
    {COLOUR, DEC_BASE, {0, 0, 0, 1, 1}, 0, {0, 0, 0, 1, 1}},
    // Base on the grey-scale model: a larger step is a lower base.
    {GREY, INC_BASE, {0, 1, 0, 1, 1}, 1, {0, 0, 0, 1, 1}},
    {GREY, INC_BASE, {0, 0, 0, 1, 1}, 0, {0, 0, 0, 1, 1}},
    {GREY, INC_BASE, {1, 0, 0, 1, 1}, 0, {1, 0, 0, 1, 1}}, // stale step of a fixed base
    {GREY, INC_BASE, {1, 31, 0, 1, 1}, 1, {0, 31, 0, 1, 1}},
    {GREY, INC_BASE, {1, 5, 0, 1, 1}, 1, {0, 31, 0, 1, 1}},
    {GREY, DEC_BASE, {0, 30, 0, 1, 1}, 1, {0, 31, 0, 1, 1}},
    {GREY, DEC_BASE, {0, 31, 0, 1, 1}, 1, {1, 31, 0, 1, 1}},
    {GREY, DEC_BASE, {1, 31, 0, 1, 1}, 0, {1, 31, 0, 1, 1}},
    // CPU.
    {COLOUR, INC_CPU, {0, 0, 0, 1, 1}, 1, {0, 0, 1, 1, 1}},
    {COLOUR, INC_CPU, {0, 0, 2, 1, 1}, 1, {0, 0, 1, 1, 1}},
    {COLOUR, INC_CPU, {0, 0, 1, 1, 1}, 0, {0, 0, 1, 1, 1}},
    {COLOUR, INC_CPU, {0, 0, 3, 1, 1}, 0, {0, 0, 3, 1, 1}},
    {COLOUR, INC_CPU, {0, 0, 1, 5, 1}, 1, {0, 0, 1, 4, 1}},
    {COLOUR, INC_CPU, {0, 0, 0, 0, 1}, 1, {0, 0, 1, 0, 1}}, // cpuDiv 0 stays 0
    {COLOUR, DEC_CPU, {0, 0, 1, 5, 1}, 1, {0, 0, 2, 1, 1}}, // divisor 5 to 2
    {COLOUR, DEC_CPU, {0, 0, 2, 1, 1}, 1, {0, 0, 2, 2, 1}},
    {COLOUR, DEC_CPU, {0, 0, 0, 0, 1}, 1, {0, 0, 0, 1, 1}},
    {COLOUR, DEC_CPU, {0, 0, 3, 126, 1}, 1, {0, 0, 3, 127, 1}},
    {COLOUR, DEC_CPU, {0, 0, 0, 127, 1}, 0, {0, 0, 0, 127, 1}},
    {GREY, INC_CPU, {0, 0, 0, 2, 1}, 1, {0, 0, 0, 1, 1}},
    {GREY, INC_CPU, {0, 0, 0, 1, 1}, 0, {0, 0, 0, 1, 1}},
    {GREY, INC_CPU, {0, 0, 0, 0, 1}, 0, {0, 0, 0, 0, 1}},
    {GREY, DEC_CPU, {0, 0, 0, 0, 1}, 1, {0, 0, 0, 1, 1}},
    {GREY, DEC_CPU, {0, 0, 0, 127, 1}, 0, {0, 0, 0, 127, 1}},
    // AHB.
    {COLOUR, INC_AHB, {0, 0, 0, 1, 1}, 1, {0, 0, 0, 1, 0}},
    {COLOUR, INC_AHB, {0, 0, 0, 1, 0}, 0, {0, 0, 0, 1, 0}},
    {COLOUR, DEC_AHB, {0, 0, 0, 1, 6}, 1, {0, 0, 0, 1, 7}},
    {COLOUR, DEC_AHB, {0, 0, 0, 1, 7}, 0, {0, 0, 0, 1, 7}},
    {GREY, INC_AHB, {0, 0, 0, 1, 2}, 1, {0, 0, 0, 1, 1}},
    {GREY, INC_AHB, {0, 0, 0, 1, 1}, 0, {0, 0, 0, 1, 1}},
    {GREY, INC_AHB, {0, 0, 0, 1, 0}, 0, {0, 0, 0, 1, 0}},
    {GREY, DEC_AHB, {0, 0, 0, 1, 0}, 1, {0, 0, 0, 1, 1}},
    {GREY, DEC_AHB, {0, 0, 0, 1, 7}, 0, {0, 0, 0, 1, 7}},
    // baseStep is compared as a signed number, cpuDiv and ahbDiv as unsigned
    // ones (no decoded field is negative; these pin the comparisons).
    {GREY, INC_BASE, {0, -1, 0, 1, 1}, 0, {0, -1, 0, 1, 1}},
    {COLOUR, DEC_BASE, {0, -1, 0, 1, 1}, 0, {0, -1, 0, 1, 1}},
    {COLOUR, INC_CPU, {0, 0, 0, -1, 1}, 1, {0, 0, 0, -2, 1}},
    {COLOUR, DEC_CPU, {0, 0, 0, -1, 1}, 0, {0, 0, 0, -1, 1}},
    {GREY, INC_AHB, {0, 0, 0, 1, -1}, 1, {0, 0, 0, 1, -2}},
    {COLOUR, DEC_AHB, {0, 0, 0, 1, -1}, 0, {0, 0, 0, 1, -1}},
};

TEST_P(Stepping, FieldOperations) {
    for (const FieldCase& c : FIELD_CASES) {
        if (c.model != GetParam()) {
            continue;
        }
        Fields f = c.before;
        SCOPED_TRACE(::testing::Message() << OP_NAMES[c.op] << " on " << c.before);
        EXPECT_EQ(applyField(c.op, &f), c.result);
        EXPECT_EQ(f, c.after);
    }
}

// What a step moves: the base, or the CPU or AHB divisor (a lower divisor is
// a higher frequency).
int32_t measure(Op op, const Fields& f) {
    switch (op) {
    case INC_BASE:
    case DEC_BASE:
        return getBase(f.baseFixed, f.baseStep);
    case INC_CPU:
    case DEC_CPU:
        return -getDivisor1(f.cpuDiv, f.cpuDivMode);
    case INC_AHB:
    case DEC_AHB:
        return -getDivisor2(f.ahbDiv);
    }
    return 0;
}

bool isIncrease(Op op) {
    return op == INC_BASE || op == INC_CPU || op == INC_AHB;
}

// Over every decodable word with ignored bits set: a refusal leaves the word
// exactly as it was; a change re-encodes it without ignored bits, moves its
// own frequency the right way and no other field, and never turns a
// non-zero divisor into 0.
TEST_P(Stepping, EveryWordOfTheModel) {
    uint32_t kept = colour() ? COLOUR_KEPT : GREY_KEPT;
    uint32_t noise = ~kept;
    for (uint32_t fields = 0; fields <= kept; ++fields) {
        if ((fields & ~kept) != 0) {
            continue;
        }
        int32_t start = static_cast<int32_t>(fields | noise);
        Fields before = decode(start);
        for (Op op : ALL_OPS) {
            int32_t word = start;
            int32_t result = applyWord(op, &word);
            if (result == 0) {
                ASSERT_EQ(word, start) << OP_NAMES[op] << " refused " << hex(start);
                continue;
            }
            ASSERT_EQ(result, 1);
            ASSERT_EQ(static_cast<uint32_t>(word) & ~kept, 0u) << hex(start);
            Fields after = decode(word);
            // A zero divisor (only in words the system did not make) has no
            // direction. Out of cpuDivMode 1 decreaseCPU lands on divisor 2
            // whatever cpuDiv held; for cpuDiv 2 and above, which only such
            // words have in mode 1, that is not a lower CPU frequency.
            bool zeroDivisor =
                ((op == INC_CPU || op == DEC_CPU) &&
                 getDivisor1(before.cpuDiv, before.cpuDivMode) == 0) ||
                ((op == INC_AHB || op == DEC_AHB) && getDivisor2(before.ahbDiv) == 0);
            bool leavesModeOne =
                op == DEC_CPU && colour() && before.cpuDivMode == 1 && before.cpuDiv >= 2;
            if (!zeroDivisor && !leavesModeOne) {
                if (isIncrease(op)) {
                    ASSERT_GT(measure(op, after), measure(op, before))
                        << OP_NAMES[op] << " " << hex(start);
                } else {
                    ASSERT_LT(measure(op, after), measure(op, before))
                        << OP_NAMES[op] << " " << hex(start);
                }
            }
            if (before.cpuDiv != 0) {
                ASSERT_NE(after.cpuDiv, 0) << OP_NAMES[op] << " " << hex(start);
            }
            if (getDivisor2(before.ahbDiv) != 0) {
                ASSERT_NE(getDivisor2(after.ahbDiv), 0) << OP_NAMES[op] << " " << hex(start);
            }
            Fields others = after;
            if (op == INC_BASE || op == DEC_BASE) {
                others.baseFixed = before.baseFixed;
                others.baseStep = before.baseStep;
            } else if (op == INC_CPU || op == DEC_CPU) {
                others.cpuDivMode = before.cpuDivMode;
                others.cpuDiv = before.cpuDiv;
            } else {
                others.ahbDiv = before.ahbDiv;
            }
            ASSERT_EQ(others, before) << OP_NAMES[op] << " " << hex(start);
        }
    }
}

// Repeating one operation reaches a refusal from every value of the fields
// it works on (the other fields held at ordinary values), and the longest
// climb is the ladder's length: the base in at most 63 steps, the CPU in at
// most 127 and the AHB in at most 7.
TEST_P(Stepping, RepeatingAnOperationEndsInARefusal) {
    // Longest run per operation, in ALL_OPS order.
    const int colourLongest[] = {63, 63, 127, 127, 7, 7};
    const int greyLongest[] = {32, 32, 126, 127, 6, 7};
    for (Op op : ALL_OPS) {
        std::vector<Fields> starts;
        for (int32_t a = 0; a < 128; ++a) {
            for (int32_t b = 0; b < 4; ++b) {
                if (op == INC_BASE || op == DEC_BASE) {
                    if (a < (colour() ? 64 : 32) && b < 2) {
                        starts.push_back(Fields{b, a, 0, 1, 1});
                    }
                } else if (op == INC_CPU || op == DEC_CPU) {
                    if (colour() || b == 0) {
                        starts.push_back(Fields{0, 20, b, a, 1});
                    }
                } else if (a < 8 && b == 0) {
                    starts.push_back(Fields{0, 20, 0, 1, a});
                }
            }
        }
        int longest = 0;
        for (const Fields& start : starts) {
            int32_t word = encode(start);
            int steps = 0;
            while (steps <= 127 && applyWord(op, &word) == 1) {
                ++steps;
            }
            ASSERT_LE(steps, 127) << OP_NAMES[op] << " from " << start;
            longest = std::max(longest, steps);
        }
        EXPECT_EQ(longest, (colour() ? colourLongest : greyLongest)[op]) << OP_NAMES[op];
    }
}

struct Limit {
    Model model;
    Op op;
    int32_t steps;   // successful steps from the power-on word
    int32_t reached; // base in MHz, or the CPU or AHB divisor
};

// The model's limits, reached by repeating one operation from its power-on
// word (colour 0x561002: base step 44, cpuDivMode 2 with cpuDiv 1, ahbDiv 1;
// grey-scale 0x141002: base step 20, cpuDiv 1, ahbDiv 1).
const Limit LIMITS[] = {
    {COLOUR, INC_BASE, 19, 378}, {COLOUR, DEC_BASE, 44, 0}, {COLOUR, INC_CPU, 1, 1},
    {COLOUR, DEC_CPU, 126, 254}, {COLOUR, INC_AHB, 1, 1},   {COLOUR, DEC_AHB, 6, 8},
    {GREY, INC_BASE, 20, 300},   {GREY, DEC_BASE, 12, 27},  {GREY, INC_CPU, 0, 2},
    {GREY, DEC_CPU, 126, 254},   {GREY, INC_AHB, 0, 1},     {GREY, DEC_AHB, 6, 7},
};

TEST_P(Stepping, LimitsOfTheModel) {
    for (const Limit& l : LIMITS) {
        if (l.model != GetParam()) {
            continue;
        }
        SCOPED_TRACE(OP_NAMES[l.op]);
        int32_t word = static_cast<int32_t>(sim::powerOnClock(l.model));
        int32_t steps = 0;
        while (applyWord(l.op, &word) == 1 && steps < 200) {
            ++steps;
        }
        EXPECT_EQ(steps, l.steps);
        Fields f = decode(word);
        EXPECT_EQ(l.op == INC_BASE || l.op == DEC_BASE ? getBase(f.baseFixed, f.baseStep)
                                                       : -measure(l.op, f),
                  l.reached);
    }
}

// On the grey-scale model the fixed base is entered from step 31 and left
// back to step 31, whatever the ladder passed through.
TEST(GreyScaleStepping, FixedBaseRoundTrip) {
    zt::Handheld hh(GREY);
    int32_t word = makeConfig(0, 31, 0, 1, 1);
    ASSERT_EQ(decreaseBaseconfig(&word), 1);
    EXPECT_EQ(decode(word), (Fields{1, 31, 0, 1, 1}));
    EXPECT_EQ(getBaseconfig(word), 27);
    ASSERT_EQ(increaseBaseconfig(&word), 1);
    EXPECT_EQ(decode(word), (Fields{0, 31, 0, 1, 1}));
    EXPECT_EQ(getBaseconfig(word), 114);
}

ZT_ON_BOTH_MODELS(Stepping);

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
