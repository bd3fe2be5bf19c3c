// Seeded searches over the whole Base range of both models, on handhelds that
// freeze cleanly, flakily (a word just below the threshold freezes now and
// then) or late (the freeze comes some applies after the word that caused
// it). Every search must end; it must never settle at or above a Base that
// froze twice; where freezes are clean it settles two Base steps below the
// first Base that froze twice. With an error model beside the freeze model,
// an error the self-check finds counts as a freeze: the search never settles
// at or above a Base that failed twice, and below the errors when every try
// of a word that errs goes wrong. Each case prints a summary line with the
// number of boots the searches needed. A sample of the searches runs again
// on zorpa.tns under the ARM engine, in fast mode and (sparser) in strict
// mode, and must come out as on the native build.
#include "scenario.h"
#include "tests/reliability.h"
#include "sim/engines/native_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using sim::Model;

// ---- The freeze models on their own ----

// A booted device that puts words in force as the program would.
struct Handheld {
    explicit Handheld(const sim::DeviceConfig& c) : dev(withStore(c)) { dev.beginBoot(false); }
    static sim::DeviceConfig withStore(sim::DeviceConfig c) {
        char pattern[] = "/tmp/zorpa-freeze-XXXXXX";
        c.storeDir = mkdtemp(pattern);
        return c;
    }
    ~Handheld() { std::filesystem::remove_all(dev.config().storeDir); }
    // Puts `word` in force; false when the handheld froze.
    bool apply(uint32_t word) {
        dev.write32(0x900B0000u, word);
        dev.write32(0x900B000Cu, 4);
        return dev.runState() == sim::RunState::Running;
    }
    sim::Device dev;
};

// Colour words with CPU divisor 1 (CPU = Base): Base step n gives 6n MHz.
uint32_t colourWord(int step) {
    return (static_cast<uint32_t>(step) << 15) | (1u << 21) | (1u << 1) | (1u << 12);
}

sim::DeviceConfig colourConfig(int32_t freezeAt, sim::FreezeModel model) {
    sim::DeviceConfig c;
    c.model = Model::Colour;
    c.freezeAtMHz = freezeAt;
    c.freeze = model;
    return c;
}

// Flaky: only words within the margin below the threshold ever freeze
// flakily, about as often as the chance says, and one seed always gives the
// same freezes.
TEST(FreezeModel, FlakyFreezesOnlyJustBelowTheThresholdAndRepeatsPerSeed) {
    sim::FreezeModel flaky;
    flaky.flakyMarginMHz = 12;
    flaky.flakyPercent = 30;
    auto pattern = [&](uint64_t seed, int step) {
        flaky.seed = seed;
        Handheld h(colourConfig(200, flaky));
        std::string out;
        for (int i = 0; i < 200; ++i) {
            bool ran = h.apply(colourWord(step));
            out += ran ? '.' : 'F';
            if (!ran) {
                h.dev.pressReset();
                h.dev.beginBoot(true);
            }
        }
        return out;
    };
    // 186 MHz lies 14 MHz below 200: never; 192 and 198 lie within 12.
    EXPECT_EQ(pattern(1, 31), std::string(200, '.'));
    for (int step : {32, 33}) {
        std::string a = pattern(7, step);
        long freezes = std::count(a.begin(), a.end(), 'F');
        EXPECT_GT(freezes, 30) << step;
        EXPECT_LT(freezes, 90) << step;
        EXPECT_EQ(pattern(7, step), a);
        EXPECT_NE(pattern(8, step), a);
    }
}

// Delayed: the word at the threshold runs; the freeze comes at the N-th apply
// after it, before that apply's word takes effect, and names the cause.
TEST(FreezeModel, DelayedFreezeComesAtTheNthApplyAndNamesItsCause) {
    for (int delay : {1, 2, 3}) {
        SCOPED_TRACE(delay);
        sim::FreezeModel late;
        late.delayApplies = delay;
        Handheld h(colourConfig(200, late));
        ASSERT_TRUE(h.apply(colourWord(34))); // 204 MHz: sets the freeze going
        for (int i = 1; i < delay; ++i) {
            ASSERT_TRUE(h.apply(colourWord(20)));
        }
        EXPECT_FALSE(h.apply(colourWord(21)));
        EXPECT_EQ(h.dev.freezes(), 1);
        ASSERT_EQ(h.dev.freezeCauses().size(), 1u);
        EXPECT_EQ(h.dev.freezeCauses()[0], colourWord(34));
        EXPECT_NE(h.dev.clockInForce(), colourWord(21));
        // A reset clears a freeze still to come.
        h.dev.pressReset();
        h.dev.beginBoot(true);
        ASSERT_TRUE(h.apply(colourWord(34)));
        h.dev.pressReset();
        h.dev.beginBoot(true);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(h.apply(colourWord(20)));
        }
    }
}

// ---- Whole searches ----

// The Base ladder the search walks with its smallest CPU divisor, bottom up:
// colour 6..378 MHz (CPU = Base), grey the fixed 27 MHz and 114..300 (CPU =
// Base / 2). Below the bottom a step is refused or would stop the clock.
std::vector<int32_t> ladder(Model model) {
    std::vector<int32_t> bases;
    if (model == Model::Colour) {
        for (int32_t b = 6; b <= 378; b += 6) {
            bases.push_back(b);
        }
    } else {
        bases.push_back(27);
        for (int32_t b = 114; b <= 300; b += 6) {
            bases.push_back(b);
        }
    }
    return bases;
}

int32_t cpuOfBase(Model model, int32_t base) {
    return model == Model::Colour ? base : base / 2;
}

// The handheld boots at the lowest word of the ladder, so that every
// threshold above it is one the handheld could boot under: colour Base 12
// with CPU 6 MHz, grey the fixed 27 MHz with CPU 13 MHz.
uint32_t lowPowerOnWord(Model model) {
    return model == Model::Colour ? 0x00010002u : 0x001F1102u;
}

// Errors: a handheld that also goes wrong without freezing (an error model
// beside a freeze model that may be flaky or delayed too).
enum class Kind { Clean, Flaky, Delayed, FlakyAndDelayed, Errors };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Clean:
        return "clean";
    case Kind::Flaky:
        return "flaky";
    case Kind::Delayed:
        return "delayed";
    case Kind::FlakyAndDelayed:
        return "flaky+delayed";
    case Kind::Errors:
        return "errors";
    }
    return "?";
}

struct Case {
    Model model;
    Kind kind;
    int part; // which slice of the seeds
};

const int PARTS = 4; // CTest cases per model and kind
// Random kinds only; the clean kind tries every threshold. Under the
// sanitizers (make test's second build) every search is several times
// slower, and a quarter of the seeds is run.
#if defined(__SANITIZE_ADDRESS__)
const int SEEDS_PER_PART = 40;
#else
const int SEEDS_PER_PART = 160;
#endif

// SplitMix64: the test's own choices from a seed, the same on every host.
uint64_t mix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Trial {
    int32_t freezeAt;
    sim::FreezeModel freeze;
    sim::ErrorModel errors;
};

// An error model drawn from `s`, with a freeze model that is sometimes
// flaky or delayed: errors from a threshold anywhere from the first word
// tested to past the top, at a chance of 100, 40 or 10 in 100 an action, on
// every try, only the first, only the first two, or every other one.
void addErrors(Trial& t, uint64_t& s, int32_t lowest, int32_t beyond) {
    t.errors.fromMHz = lowest + static_cast<int32_t>(mix(s) % (beyond - lowest + 1));
    const int32_t chances[] = {100, 100, 40, 10};
    t.errors.percent = chances[mix(s) % 4];
    t.errors.seed = mix(s);
    switch (mix(s) % 4) {
    case 1:
        t.errors.tries = {1};
        break;
    case 2:
        t.errors.tries = {1, 2};
        break;
    case 3:
        t.errors.tries = {1, 3, 5, 7, 9, 11, 13, 15};
        break;
    default:
        break;
    }
    if (mix(s) % 3 == 0) {
        t.freeze.flakyMarginMHz = std::min<int32_t>(6, t.freezeAt - lowest);
        t.freeze.flakyPercent = 20;
    } else if (mix(s) % 2 == 0) {
        t.freeze.delayApplies = 1 + static_cast<int32_t>(mix(s) % 3);
    }
}

// The trials of one case: for the clean kind every threshold from just above
// the power-on CPU to past the top (one per Base of the ladder); for the
// random kinds, thresholds, margins, chances and delays drawn from the seed.
std::vector<Trial> trials(const Case& c) {
    std::vector<Trial> out;
    const auto bases = ladder(c.model);
    const int32_t lowest = cpuOfBase(c.model, bases.front()) + 1;
    const int32_t beyond = cpuOfBase(c.model, bases.back()) + 1; // never freezes
    if (c.kind == Kind::Clean) {
        if (c.part != 0) {
            return out;
        }
        out.push_back({lowest, {}, {}});
        for (int32_t b : bases) {
            if (cpuOfBase(c.model, b) > lowest) {
                out.push_back({cpuOfBase(c.model, b), {}, {}});
            }
        }
        out.push_back({beyond, {}, {}});
        return out;
    }
    for (int i = 0; i < SEEDS_PER_PART; ++i) {
        uint64_t seed = (static_cast<uint64_t>(c.model == Model::Colour) << 40) |
                        (static_cast<uint64_t>(c.kind) << 32) |
                        static_cast<uint64_t>(c.part * SEEDS_PER_PART + i);
        uint64_t s = seed;
        Trial t;
        t.freezeAt = lowest + static_cast<int32_t>(mix(s) % (beyond - lowest + 1));
        t.freeze.seed = mix(s);
        if (c.kind == Kind::Flaky || c.kind == Kind::FlakyAndDelayed) {
            const int32_t margins[] = {3, 6, 12, 18};
            const int32_t chances[] = {5, 20, 50};
            // Never so wide that the word the handheld boots with is flaky.
            t.freeze.flakyMarginMHz = std::min(margins[mix(s) % 4], t.freezeAt - lowest);
            t.freeze.flakyPercent = chances[mix(s) % 3];
        }
        if (c.kind == Kind::Delayed || c.kind == Kind::FlakyAndDelayed) {
            t.freeze.delayApplies = 1 + static_cast<int32_t>(mix(s) % 4);
        }
        if (c.kind == Kind::Errors) {
            addErrors(t, s, lowest, beyond);
        }
        out.push_back(t);
    }
    return out;
}

// Two Base steps below `base` on the ladder, as far as the ladder goes.
int32_t twoStepsBelow(Model model, int32_t base) {
    const auto bases = ladder(model);
    auto at = std::find(bases.begin(), bases.end(), base);
    long index = std::max(0L, static_cast<long>(at - bases.begin()) - 2);
    return bases[index];
}

// Every ARM_FAST_EVERY-th search runs on the ARM engine too, and every
// ARM_STRICT_EVERY-th in strict mode as well.
const int ARM_FAST_EVERY = 40;
const int ARM_STRICT_EVERY = 160;

// The same search on zorpa.tns under the ARM engine gives the native
// build's boots, freezes and result.
void expectSameOnArm(const sim::SearchRun& native, const sim::SearchOutcome& want, bool strict) {
    auto engines = zt::allEngines();
    if (engines.size() < 2) {
        return;
    }
    zt::EngineChoice arm{engines[1].name, engines[1].loadAddress, strict};
    sim::SearchRun run = native;
    run.engine = [arm] { return zt::makeEngineFor(arm); };
    sim::SearchOutcome got = sim::runSearch(run);
    SCOPED_TRACE(strict ? "ARM engine, strict mode" : "ARM engine, fast mode");
    for (const auto& p : got.problems) {
        ADD_FAILURE() << p;
    }
    EXPECT_EQ(got.ended, want.ended);
    EXPECT_EQ(got.boots, want.boots);
    EXPECT_EQ(got.frozenBases, want.frozenBases);
    EXPECT_EQ(got.freezeCauses, want.freezeCauses);
    EXPECT_EQ(got.errorBases, want.errorBases);
    EXPECT_EQ(got.bitsFlipped, want.bitsFlipped);
    ASSERT_EQ(got.state.has_value(), want.state.has_value());
    if (got.state) {
        EXPECT_EQ(got.state->config, want.state->config);
    }
}

class SearchProperty : public ::testing::TestWithParam<Case> {};

TEST_P(SearchProperty, EndsBelowEveryBaseThatFailedTwice) {
    const Case& c = GetParam();
    std::map<int, int> bootsNeeded; // boots -> searches
    int searches = 0;
    int resultsFrozeLater = 0, lateFreezes = 0;
    for (const Trial& t : trials(c)) {
        sim::SearchRun run;
        run.device.model = c.model;
        run.device.keypad = sim::KeypadKind::Clickpad;
        run.device.powerOnClock = lowPowerOnWord(c.model);
        run.device.freezeAtMHz = t.freezeAt;
        run.device.freeze = t.freeze;
        run.device.errors = t.errors;
        run.engine = [] { return std::make_unique<sim::NativeEngine>(); };
        run.maxBoots = 200;
        sim::SearchOutcome out = sim::runSearch(run);
        ++searches;
        ++bootsNeeded[out.boots];
        if (searches % ARM_FAST_EVERY == 1) {
            expectSameOnArm(run, out, false);
        }
        if (searches % ARM_STRICT_EVERY == 1) {
            expectSameOnArm(run, out, true);
        }

        std::string what =
            std::string(c.model == Model::Colour ? "colour" : "grey") + ", threshold " +
            std::to_string(t.freezeAt) + " MHz, margin " + std::to_string(t.freeze.flakyMarginMHz) +
            " MHz at " + std::to_string(t.freeze.flakyPercent) + "%, delay " +
            std::to_string(t.freeze.delayApplies) + ", seed " + std::to_string(t.freeze.seed) +
            ", errors from " + std::to_string(t.errors.fromMHz) + " MHz at " +
            std::to_string(t.errors.percent) + "% on " + std::to_string(t.errors.tries.size()) +
            " tries (0: all), seed " + std::to_string(t.errors.seed);
        SCOPED_TRACE(what);
        for (const auto& p : out.problems) {
            ADD_FAILURE() << p;
        }
        if (!out.ended || !out.state) {
            continue;
        }
        const int32_t result = sim::frequenciesOf(c.model, out.state->config).base;
        // Bases that failed twice while the search was under way: froze, by
        // the device's own account of each cause, or had an error found by
        // the self-check. A freeze and an error count alike.
        std::map<int32_t, int> freezesAt, failuresAt;
        for (int i = 0; i < out.freezesInSearch; ++i) {
            ++freezesAt[out.frozenBases[i]];
            ++failuresAt[out.frozenBases[i]];
        }
        for (int32_t base : out.errorBases) {
            ++failuresAt[base];
        }
        for (const auto& [base, count] : failuresAt) {
            if (count >= 2) {
                EXPECT_LT(result, base) << "settled at or above a Base that failed twice";
            }
        }
        if (t.errors.fromMHz != 0 && t.errors.percent == 100 && t.errors.tries.empty()) {
            // Every word that errs has its error found at every try: the
            // search settles below the errors.
            EXPECT_LT(cpuOfBase(c.model, result), t.errors.fromMHz);
        }
        if (t.errors.fromMHz == 0) {
            EXPECT_TRUE(out.errorBases.empty());
        }
        // A flaky word within two steps of a freeze may still freeze at the
        // power-on that puts the result in force, and a delayed freeze set
        // going during the search may strike after its last record: both
        // counted, neither a failure.
        bool resultFroze = false, lateFreeze = false;
        for (size_t i = out.freezesInSearch; i < out.freezeCauses.size(); ++i) {
            (out.freezeCauses[i] == static_cast<uint32_t>(out.state->config) ? resultFroze
                                                                             : lateFreeze) = true;
        }
        resultsFrozeLater += resultFroze ? 1 : 0;
        lateFreezes += lateFreeze ? 1 : 0;
        if (out.state->baseCeiling != 0) {
            EXPECT_LT(result, out.state->baseCeiling);
        }
        if (c.kind == Kind::Clean) {
            // The first freeze comes at the lowest Base whose CPU reaches the
            // threshold, and freezes again there: two steps below it.
            const auto bases = ladder(c.model);
            auto first = std::find_if(bases.begin(), bases.end(), [&](int32_t b) {
                return cpuOfBase(c.model, b) >= t.freezeAt;
            });
            if (first == bases.end()) {
                EXPECT_EQ(out.freezes, 0);
                EXPECT_EQ(result, bases.back());
            } else {
                ASSERT_FALSE(out.frozenBases.empty());
                EXPECT_EQ(out.frozenBases[0], *first);
                EXPECT_EQ(freezesAt[*first], 2);
                EXPECT_EQ(result, twoStepsBelow(c.model, *first));
            }
        }
    }
    int most = bootsNeeded.empty() ? 0 : bootsNeeded.rbegin()->first;
    long total = 0;
    for (const auto& [boots, n] : bootsNeeded) {
        total += static_cast<long>(boots) * n;
    }
    std::printf("search property %s %s part %d: %d searches, boots mean %.2f, most %d; "
                "after the search %d results froze the handheld, %d delayed freezes struck\n",
                c.model == Model::Colour ? "colour" : "grey", kindName(c.kind), c.part, searches,
                searches ? static_cast<double>(total) / searches : 0.0, most, resultsFrozeLater,
                lateFreezes);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (Model m : {Model::Grey, Model::Colour}) {
        out.push_back({m, Kind::Clean, 0});
        for (Kind k : {Kind::Flaky, Kind::Delayed, Kind::FlakyAndDelayed, Kind::Errors}) {
            for (int p = 0; p < PARTS; ++p) {
                out.push_back({m, k, p});
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchProperty, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string k = kindName(info.param.kind);
                             std::replace(k.begin(), k.end(), '+', '_');
                             return std::string(info.param.model == Model::Colour ? "colour"
                                                                                  : "grey") +
                                    "_" + k + "_" + std::to_string(info.param.part);
                         });

} // namespace
