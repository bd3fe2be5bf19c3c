// One start's figures under the ARM engine, without the emulator: what the
// hooks tell them, in order, and the passes, the power-on apply and the
// stack's peak they make of it.
#include "sim/engines/program_memory.h"
#include "sim/engines/start_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tells `figures` the events of `script`, words apart: "kN" a key read at
// instruction count N, "fN" a frame drawn at N, "rN" a clock register
// written at N, "c" the device putting a clock word in force.
void tell(sim::StartFigures& figures, const std::string& script) {
    std::istringstream in(script);
    std::string word;
    while (in >> word) {
        uint64_t at = word.size() > 1 ? std::stoull(word.substr(1)) : 0;
        switch (word[0]) {
        case 'k':
            figures.keyRead(at);
            break;
        case 'f':
            figures.frameDrawn(at);
            break;
        case 'r':
            figures.clockRegisterWritten(at);
            break;
        case 'c':
            figures.clockWritten();
            break;
        default:
            FAIL() << "no such event: " << word;
        }
    }
}

TEST(StartFigures, PassesAreToldApartByWhatFollowsTheirFrame) {
    using Counts = std::vector<uint64_t>;
    const struct {
        const char* script;
        Counts interactive;
        Counts search;
        Counts powerOn;
    } cases[] = {
        {"k10 f30 k40 f70 k80", {20, 30}, {}, {}},
        {"k10 f30 c k40 f45 c", {}, {20, 5}, {}},
        {"k10 f30", {}, {}, {}},              // the last pass's kind is not known yet
        {"f10 k20 f50 f60", {30}, {}, {}},    // a frame without a key read is no pass
        {"k10 f30 c c k40", {}, {20}, {}},    // one pass, one kind
        {"r5 r8 k10 f30 k40", {20}, {}, {5}}, // the first clock write of the start
        {"k10 f30 r35 k40", {20}, {}, {}},    // after a frame: not the power-on apply
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        sim::ArmStats stats;
        sim::StartFigures figures(stats);
        tell(figures, c.script);
        EXPECT_EQ(stats.interactivePasses, c.interactive);
        EXPECT_EQ(stats.searchPasses, c.search);
        EXPECT_EQ(stats.powerOnApply, c.powerOn);
    }
}

TEST(StartFigures, EachStartHasItsEntryAndTheStackPeakIsTheDeepestSeen) {
    sim::ArmStats stats;
    std::vector<uint32_t> stack(sim::ARM_STACK_BUDGET / 4, sim::ARM_STACK_PAINT);
    {
        sim::StartFigures first(stats);
        first.stackReached(sim::ARM_STACK_TOP - 64);
        first.publish(1, 0x10400004u, 1000, "returned", 4096);
        EXPECT_EQ(stats.peakStackBytes, 64u);
        // A word lost its paint deeper than any access seen.
        stack[stack.size() - 100] = 0;
        first.scanStack(reinterpret_cast<const uint8_t*>(stack.data()));
        EXPECT_EQ(stats.peakStackBytes, 400u);
    }
    sim::StartFigures second(stats);
    second.stackReached(sim::ARM_STACK_TOP - 8);
    second.heapInUse(300);
    second.heapInUse(100);
    second.publish(2, 0x10400008u, 50, "running", 4096);
    ASSERT_EQ(stats.starts.size(), 2u);
    EXPECT_EQ(stats.starts[0].boot, 1);
    EXPECT_EQ(stats.starts[0].end, "returned");
    EXPECT_EQ(stats.starts[1].loadAddress, 0x10400008u);
    EXPECT_EQ(stats.starts[1].instructions, 50u);
    EXPECT_EQ(stats.peakStackBytes, 400u); // over every start
    EXPECT_EQ(stats.heapInUseBytes, 100u);
    EXPECT_EQ(stats.heapPeakBytes, 300u);
    EXPECT_EQ(stats.imageBytes, 4096u);
}

} // namespace
