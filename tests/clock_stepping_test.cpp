// The clock model's stepping ladder on both hardware models: each
// operation on the fields and on the word, every word of a model, and the
// limits where an operation is refused.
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

} // namespace
