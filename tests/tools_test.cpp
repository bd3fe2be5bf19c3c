// The small utilities: the busy-wait, the reset, and the number and bit
// routines.
#include "platform/tools.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The count is compared as a signed number: a factor of 0 or less returns
// at once (an unsigned comparison would spin for billions of steps here,
// and the test's timeout would end it). The wait is a count of steps and
// nothing else: the device sees no register access and no service, so it
// neither polls the keys nor moves virtual time.
TEST(Wait, CountsStepsWithoutTouchingTheDevice) {
    zt::Handheld hh(sim::Model::Colour);
    long actions = 0;
    hh.dev.setActionHook([&actions](long) { ++actions; });
    int polls = hh.dev.pollsSinceChange();
    for (int32_t n : {0, -1, -200, INT32_MIN, 1, 3}) {
        SCOPED_TRACE(n);
        wait(n);
        EXPECT_EQ(actions, 0);
        EXPECT_EQ(hh.dev.pollsSinceChange(), polls);
        EXPECT_EQ(hh.dev.virtualTime(), 0u);
        EXPECT_EQ(hh.dev.runState(), sim::RunState::Running);
    }
}

// The reset register stops the program where it is. Outside a run of the
// program the host layer has nothing to unwind to and says so, first thing:
// a fault (any other write the device does not know) would print its reason
// before that line.
TEST(HwResetDeathTest, WritesTheResetRegister) {
    EXPECT_DEATH(
        {
            zt::Handheld hh(sim::Model::Colour);
            hw_reset();
        },
        "^zorpa: the device halted the program outside a run");
}

struct ItoaCase {
    uint32_t value;
    int32_t base;
    const char* digits;
};

const ItoaCase ITOA_CASES[] = {
    {0, 10, "0"},
    {0, 2, "0"},
    {255, 16, "FF"},
    {1234, 10, "1234"},
    {5, 2, "101"},
    {35, 36, "Z"},
    {36, 36, "10"},
    {0xDEADBEEF, 16, "DEADBEEF"},
    {static_cast<uint32_t>(-1), 10, "4294967295"}, // a negative value, taken unsigned
    {0xFFFFFFFF, 2, "11111111111111111111111111111111"},
    {0x80000000, 8, "20000000000"},
};

TEST(Itoa, DigitsMostSignificantFirst) {
    for (const ItoaCase& c : ITOA_CASES) {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        SCOPED_TRACE(std::string(c.digits) + " base " + std::to_string(c.base));
        EXPECT_EQ(itoa(buffer, c.value, c.base), buffer);
        EXPECT_STREQ(buffer, c.digits);
        // Nothing is written behind the terminator.
        size_t length = std::strlen(c.digits);
        EXPECT_EQ(buffer[length + 1], '#');
    }
}

struct ReadhexintCase {
    std::vector<uint8_t> bytes;
    int32_t count;
    int32_t reversed;
    uint32_t value;
};

const ReadhexintCase READHEXINT_CASES[] = {
    {{1, 2}, 2, 0, 258},
    {{1, 2}, 2, 1, 513},
    {{1, 2}, 2, -7, 513}, // any nonzero flag
    {{1, 2}, 0, 0, 0},
    {{1, 2}, -3, 1, 0},
    {{0xAB}, 1, 0, 0xAB},
    {{0x12, 0x34, 0x56, 0x78}, 4, 0, 0x12345678},
    {{0x12, 0x34, 0x56, 0x78}, 4, 1, 0x78563412},
    // More than four: only the last four taken remain.
    {{1, 2, 3, 4, 5, 6}, 6, 0, 0x03040506},
    {{1, 2, 3, 4, 5, 6}, 6, 1, 0x04030201},
    // Only `count` bytes are taken.
    {{1, 2, 3}, 2, 1, 0x0201},
};

TEST(Readhexint, PacksBytes) {
    for (const ReadhexintCase& c : READHEXINT_CASES) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " reversed " << c.reversed
                                          << " first byte " << int(c.bytes[0]));
        EXPECT_EQ(readhexint(c.bytes.data(), c.count, c.reversed), c.value);
    }
}

struct MaskrightCase {
    uint32_t value, mask, result;
};

const MaskrightCase MASKRIGHT_CASES[] = {
    {0xFF, 0x30, 3},
    {0xFF, 0, 0},
    {0xABCD, 0xF0, 0xC},
    {0xABCD, 0xFFFF, 0xABCD},
    {0x80000000, 0x80000000, 1},
    {0xFFFFFFFF, 0xFFFF0000, 0xFFFF},
    {0xFF, 0x0A, 0x5}, // a mask with a gap keeps its shape
    {0x05, 0x0A, 0x0},
};

TEST(Maskright, MaskedBitsShiftedDown) {
    for (const MaskrightCase& c : MASKRIGHT_CASES) {
        EXPECT_EQ(maskright(c.value, c.mask), c.result)
            << std::hex << c.value << " mask " << c.mask;
    }
}

TEST(Nbbits, CountsSetBits) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 0}, {0xFF, 8}, {1, 1}, {0x80000000, 1}, {0xFFFFFFFF, 32}, {0xA5A5A5A5, 16}};
    for (const auto& [value, count] : cases) {
        EXPECT_EQ(nbbits(value), count) << std::hex << value;
    }
}

} // namespace
