// Whole searches under each kind of silent error, on both engines where the
// kind can be made: errors from CPU 186 MHz at a mean gap, freezes from 204
// (colour model). Every search ends within its boots, never settles below
// the power-on word (no walk down) and never loops, and settles below the
// errors. Then the case of flips that stick in the program's own memory in
// one start.
#include "scenario.h"
#include "tests/reliability.h"

#include <gtest/gtest.h>

namespace {

using sim::ErrorKind;

const int32_t ERRORS_AT = 186, FREEZE_AT = 204;

struct KindCase {
    const char* name;
    ErrorKind kind;
    uint64_t every; // mean gap: instructions (ARM), actions (native)
    bool arm;       // zorpa.tns under the ARM engine, else the native build
    // The program's check sees this kind at this rate (its kernel of carry
    // arithmetic and its fill of every pass catch the carry errors and the
    // weak cell): the search settles below the errors.
    bool settlesBelow;
    // Flips that stick in the program's own code and constants: a damaged
    // program, which today's search takes for an unstable word and stalls
    // on. The case waits (skipped, saying why) for the check's sum of its
    // own image and the search's floor.
    bool needsImageSum = false;
    std::vector<int32_t> tries = {};
};

sim::SearchOutcome searchUnder(const KindCase& c, uint64_t seed) {
    sim::SearchRun run;
    run.device.freezeAtMHz = FREEZE_AT;
    run.device.errors.fromMHz = ERRORS_AT;
    run.device.errors.kind = c.kind;
    run.device.errors.every = c.every;
    run.device.errors.seed = seed;
    run.device.errors.tries = c.tries;
    zt::EngineChoice engine =
        c.arm ? zt::EngineChoice{"arm8", 0x10800008u} : zt::EngineChoice{"native", 0};
    run.engine = [engine] { return zt::makeEngineFor(engine); };
    return sim::runSearch(run);
}

class SearchKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SearchKinds, EndsAboveThePowerOnWordAndBelowTheErrorsItSees) {
    const KindCase& c = GetParam();
#ifndef ZORPA_TNS_PATH
    if (c.arm) {
        GTEST_SKIP() << "no zorpa.tns in this build";
    }
#endif
    if (c.needsImageSum) {
        GTEST_SKIP() << "the program's check does not yet sum its own code and constants, and "
                        "its search has no floor";
    }
    const int32_t powerOnCpu =
        sim::frequenciesOf(sim::Model::Colour, sim::powerOnClock(sim::Model::Colour)).cpu;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        sim::SearchOutcome out = searchUnder(c, seed);
        ASSERT_TRUE(out.ended) << (out.problems.empty() ? "" : out.problems[0]);
        ASSERT_TRUE(out.state.has_value());
        int32_t cpu =
            sim::frequenciesOf(sim::Model::Colour, static_cast<uint32_t>(out.state->config)).cpu;
        EXPECT_GE(cpu, powerOnCpu);
        EXPECT_LT(out.boots, 10);
        if (c.settlesBelow) {
            EXPECT_GT(out.bitsFlipped, 0);
            EXPECT_LT(cpu, ERRORS_AT);
            EXPECT_FALSE(out.errorBases.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SearchKinds,
    ::testing::Values(KindCase{"buffer_native", ErrorKind::Buffer, 5, false, true},
                      KindCase{"buffer_arm", ErrorKind::Buffer, 1000000, true, true},
                      KindCase{"weak_cell_native", ErrorKind::WeakCell, 5, false, true},
                      KindCase{"weak_cell_arm", ErrorKind::WeakCell, 1000000, true, true},
                      KindCase{"carry_arm", ErrorKind::Carry, 1000000, true, true},
                      KindCase{"memory_arm", ErrorKind::Memory, 1000000, true, true},
                      // A flip that sticks in the program's own code or
                      // constants: frequent flips in the first erring try
                      // alone, which the image keeps until the next start.
                      KindCase{"sticking_arm", ErrorKind::Memory, 200000, true, false, true, {1}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

} // namespace
