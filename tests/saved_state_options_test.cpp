// A saved state's option lines: every field of the handheld's options
// (DeviceConfig, the store folder aside) comes back from a state as it was
// saved, a session that differs in any one of them refuses the state naming
// that option alone, and states written before read and write byte for byte.
#include "fixture.h"
#include "sim/session/saved_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Every field of a handheld's options by name, with its value as text. The
// structured bindings name each field of DeviceConfig and of its freeze and
// error models: a field added to one of them stops this from compiling
// until it is listed here, and the test below then wants a case for it,
// which fails until the state's table has a row for it.
Fields fieldsOf(const sim::DeviceConfig& c) {
    const auto& [model, keypad, storeDir, powerOnClock, freezeAtMHz, freeze, errors,
                 launcherRevision] = c;
    const auto& [flakyMarginMHz, flakyPercent, delayApplies, freezeSeed] = freeze;
    const auto& [fromMHz, percent, errorSeed, tries, kind, every] = errors;
    auto n = [](auto v) { return std::to_string(v); };
    return {
        {"model", n(static_cast<int>(model))},
        {"keypad", n(static_cast<int>(keypad))},
        {"storeDir", storeDir},
        {"powerOnClock", n(powerOnClock)},
        {"freezeAtMHz", n(freezeAtMHz)},
        {"flakyMarginMHz", n(flakyMarginMHz)},
        {"flakyPercent", n(flakyPercent)},
        {"delayApplies", n(delayApplies)},
        {"freezeSeed", n(freezeSeed)},
        {"fromMHz", n(fromMHz)},
        {"percent", n(percent)},
        {"errorSeed", n(errorSeed)},
        {"tries", sim::triesText(tries)},
        {"kind", n(static_cast<int>(kind))},
        {"every", n(every)},
        {"launcherRevision", n(launcherRevision)},
    };
}

// The names of the fields that differ between `a` and `b`.
std::set<std::string> differing(const sim::DeviceConfig& a, const sim::DeviceConfig& b) {
    std::set<std::string> names;
    const Fields x = fieldsOf(a), y = fieldsOf(b);
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].second != y[i].second) {
            names.insert(x[i].first);
        }
    }
    return names;
}

struct FieldCase {
    const char* field;                              // as fieldsOf names it
    std::function<void(sim::DeviceConfig&)> change; // to another value than a new handheld's
    std::string told;                               // what the refusal says of it
};

const char ERROR_MODEL[] = "the error model (--errors-at, --error-rate, --error-seed, "
                           "--error-tries, and --error-kind with --error-every) ";
const char FREEZE_MODEL[] = "the freeze model (flaky margin, percent, delay, seed) ";

// One case a field, each at a value a state may hold, the edges among them
// (the highest thresholds, the widest seeds).
std::vector<FieldCase> fieldCases() {
    using C = sim::DeviceConfig&;
    const std::string e = ERROR_MODEL, f = FREEZE_MODEL;
    return {
        {"model", [](C c) { c.model = sim::Model::Grey; }, "--model grey (here colour)"},
        {"keypad", [](C c) { c.keypad = sim::KeypadKind::Clickpad; },
         "--keypad clickpad (here touchpad)"},
        {"powerOnClock", [](C c) { c.powerOnClock = 0x00561002; },
         "--clock 0x00561002 (here the model's)"},
        {"freezeAtMHz", [](C c) { c.freezeAtMHz = sim::THRESHOLD_MHZ_MAX; },
         "--freeze-at 10000 (here none)"},
        {"fromMHz", [](C c) { c.errors.fromMHz = sim::THRESHOLD_MHZ_MAX; },
         e + "10000 100 0 - (here 0 100 0 -)"},
        {"percent", [](C c) { c.errors.percent = 30; }, e + "0 30 0 - (here 0 100 0 -)"},
        {"errorSeed", [](C c) { c.errors.seed = UINT64_MAX; },
         e + "0 100 18446744073709551615 - (here"},
        {"tries",
         [](C c) {
             c.errors.tries = {1, 3, sim::ERROR_TRIES_MAX};
         },
         e + "0 100 0 1,3,1000000 (here"},
        {"kind", [](C c) { c.errors.kind = sim::ErrorKind::WeakCell; },
         e + "0 100 0 - weak-cell 0 (here"},
        {"every", [](C c) { c.errors.every = sim::ERROR_EVERY_MAX; },
         e + "0 100 0 - buffer 4294967295 (here"},
        {"flakyMarginMHz", [](C c) { c.freeze.flakyMarginMHz = 6; }, f + "6 0 0 0 (here 0 0 0 0)"},
        {"flakyPercent", [](C c) { c.freeze.flakyPercent = 40; }, f + "0 40 0 0 (here"},
        {"delayApplies", [](C c) { c.freeze.delayApplies = 2; }, f + "0 0 2 0 (here"},
        {"freezeSeed", [](C c) { c.freeze.seed = UINT64_MAX; },
         f + "0 0 0 18446744073709551615 (here"},
        {"launcherRevision", [](C c) { c.launcherRevision = 1999; },
         "--launcher-revision 1999 (here 2040)"},
    };
}

TEST(SavedStateOptions, EveryFieldComesBackAndADifferenceInEachIsNamedAlone) {
    const sim::DeviceConfig usual;
    const std::vector<FieldCase> cases = fieldCases();
    std::set<std::string> covered;
    for (const auto& c : cases) {
        covered.insert(c.field);
    }
    for (const auto& [name, value] : fieldsOf(usual)) {
        // The store folder is the loading session's own.
        EXPECT_TRUE(name == "storeDir" || covered.count(name) == 1)
            << name << " has no case: give it one, and the state's table a row";
    }
    zt::TempDir files;
    const std::string path = files.path() + "/options.state";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        sim::SavedState saved;
        c.change(saved.device);
        ASSERT_EQ(differing(usual, saved.device), std::set<std::string>{c.field});
        sim::writeStateFile(path, saved);
        sim::SavedState back = sim::readStateFile(path);
        EXPECT_EQ(fieldsOf(back.device), fieldsOf(saved.device));

        EXPECT_EQ(sim::stateOptionsRefusal(saved.device, back), "");
        const std::string why = sim::stateOptionsRefusal(usual, back);
        EXPECT_NE(why.find(c.told), std::string::npos) << why;
        EXPECT_EQ(why.find(" (here "), why.rfind(" (here ")) << "more than one named: " << why;
    }
}

// States as zorpa-sim wrote them before the options came from one table:
// each reads and writes again byte for byte. A line at its default that is
// written only otherwise (the launcher's revision) stays out.
TEST(SavedStateOptions, StatesWrittenBeforeReadAndWriteByteForByte) {
    const std::string options = "model colour\nkeypad touchpad\nclock 0x00561002\n";
    const std::vector<std::string> states = {
        "zorpa-state 2\n" + options +
            "freeze-at 0\nfreeze-model 0 0 0 0\nerrors 0 100 0 -\n"
            "line install /documents/ndless/startup/zorpa.tns\nline reset\nend\n",
        "zorpa-state 2\nmodel grey\nkeypad clickpad\nclock 0x00141002\nfreeze-at 120\n"
        "freeze-model 0 0 0 0\nerrors 0 100 0 -\nlauncher-revision 1990\nline reset\nend\n",
        "zorpa-state 2\n" + options +
            "freeze-at 204\nfreeze-model 6 40 2 99\nerrors 186 100 77 1,3 weak-cell 5000\n"
            "paused-at 3\nline reset\nend\n",
        "zorpa-state 2\n" + options +
            "freeze-at 0\nfreeze-model 0 0 0 0\nerrors 186 30 4000000000 -\n"
            "dir /documents\ndir \"/documents/my dir\"\nfile \"/documents/my dir/a b.tns\" 2 "
            "6869\nline copy host.bin /documents/c.tns\nbytes 2 780a\nline launch\nend\n",
    };
    zt::TempDir files;
    const std::string path = files.path() + "/before.state";
    for (const auto& text : states) {
        SCOPED_TRACE(text);
        std::ofstream(path, std::ios::binary) << text;
        sim::writeStateFile(path, sim::readStateFile(path));
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

} // namespace
