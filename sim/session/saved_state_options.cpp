#include "sim/session/saved_state_options.h"

#include "sim/session/saved_state.h"
#include "sim/shared/text.h"

#include <sstream>

namespace sim {

namespace {

// The next blank-separated word of `in` as a number from `lo` to `hi`;
// false when there is none or it is not such a number.
bool nextNumber(std::istringstream& in, uint64_t lo, uint64_t hi, uint64_t& out) {
    std::string w;
    return (in >> w) && readNumber(w, lo, hi, out).empty();
}

// The freeze model's settings as one line of numbers: margin, percent,
// delay, seed.
std::string modelNumbers(const FreezeModel& f) {
    return std::to_string(f.flakyMarginMHz) + " " + std::to_string(f.flakyPercent) + " " +
           std::to_string(f.delayApplies) + " " + std::to_string(f.seed);
}

// The error model's settings as one line: threshold, percent, seed, the
// tries that err ("-" for every try, else triesText's list), and for
// another kind than the buffer's or a mean rate, the kind and the mean.
std::string modelNumbers(const ErrorModel& e) {
    std::string line = std::to_string(e.fromMHz) + " " + std::to_string(e.percent) + " " +
                       std::to_string(e.seed) + " " + (e.tries.empty() ? "-" : triesText(e.tries));
    if (e.kind != ErrorKind::Buffer || e.every != 0) {
        line += " " + errorKindName(e.kind) + " " + std::to_string(e.every);
    }
    return line;
}

// A freeze model's line, as modelNumbers writes it.
bool readModelNumbers(const std::string& value, FreezeModel& f) {
    std::istringstream in(value);
    uint64_t margin, percent, delay, seed;
    std::string extra;
    if (!nextNumber(in, 0, 9999, margin) || !nextNumber(in, 0, 100, percent) ||
        !nextNumber(in, 0, 9999, delay) || !nextNumber(in, 0, UINT64_MAX, seed) || (in >> extra)) {
        return false;
    }
    f.flakyMarginMHz = static_cast<int32_t>(margin);
    f.flakyPercent = static_cast<int32_t>(percent);
    f.delayApplies = static_cast<int32_t>(delay);
    f.seed = seed;
    return true;
}

// An error model's line, as modelNumbers writes it.
bool readModelNumbers(const std::string& value, ErrorModel& e) {
    std::istringstream in(value);
    uint64_t from, percent, seed, every = 0;
    std::string tries, kind, extra;
    if (!nextNumber(in, 0, THRESHOLD_MHZ_MAX, from) || !nextNumber(in, 0, 100, percent) ||
        !nextNumber(in, 0, UINT64_MAX, seed) || !(in >> tries)) {
        return false;
    }
    e.kind = ErrorKind::Buffer;
    if (in >> kind) {
        if (!errorKindNamed(kind) || !nextNumber(in, 0, ERROR_EVERY_MAX, every) || (in >> extra)) {
            return false;
        }
        e.kind = *errorKindNamed(kind);
    }
    e.every = every;
    e.fromMHz = static_cast<int32_t>(from);
    e.percent = static_cast<int32_t>(percent);
    e.seed = seed;
    e.tries.clear();
    return tries == "-" || readTries(tries, e.tries).empty();
}

// `value` as a number from `lo` to `hi` into `out`; false when it is not one.
template <typename T> bool readInto(const std::string& value, uint64_t lo, uint64_t hi, T& out) {
    uint64_t v = 0;
    if (!readNumber(value, lo, hi, v).empty()) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

// One option line of a state: a DeviceConfig field (or a model of them),
// how its line is written and read, and how a refusal names it.
struct OptionRow {
    const char* word;   // the line's first word
    const char* option; // the option as a refusal names it
    const char* bad;    // the reason a value that does not read starts with
    // Written only when it differs from a new handheld's, so that states
    // written before the line was known read and write as before.
    bool onlyOther;
    std::string (*written)(const DeviceConfig& c); // the line's value
    // Reads the line's value into `c`; false when it is not one written.
    bool (*read)(const std::string& value, DeviceConfig& c);
    // The value as a refusal tells it; null: as it is written.
    std::string (*told)(const DeviceConfig& c);
};

// In the order a state's lines come. A field added to DeviceConfig is a row
// added here (tests/saved_state_options_test.cpp checks every field).
const OptionRow OPTION_ROWS[] = {
    {"model", "--model", "unknown model", false,
     [](const DeviceConfig& c) { return modelName(c.model); },
     [](const std::string& v, DeviceConfig& c) {
         auto m = modelNamed(v, false);
         c.model = m ? *m : c.model;
         return m.has_value();
     },
     nullptr},
    {"keypad", "--keypad", "unknown keypad", false,
     [](const DeviceConfig& c) { return keypadName(c.keypad); },
     [](const std::string& v, DeviceConfig& c) {
         auto k = keypadNamed(v);
         c.keypad = k ? *k : c.keypad;
         return k.has_value();
     },
     nullptr},
    // The word as hexWord writes it: 0x and eight digits.
    {"clock", "--clock", "bad clock value", false,
     [](const DeviceConfig& c) { return hexWord(c.powerOnClock); },
     [](const std::string& v, DeviceConfig& c) {
         return v.size() == 10 && v.rfind("0x", 0) == 0 &&
                readInto(v, 0, UINT32_MAX, c.powerOnClock);
     },
     [](const DeviceConfig& c) {
         return c.powerOnClock == 0 ? std::string("the model's") : hexWord(c.powerOnClock);
     }},
    {"freeze-at", "--freeze-at", "bad freeze-at value", false,
     [](const DeviceConfig& c) { return std::to_string(c.freezeAtMHz); },
     [](const std::string& v, DeviceConfig& c) {
         return readInto(v, 0, THRESHOLD_MHZ_MAX, c.freezeAtMHz);
     },
     [](const DeviceConfig& c) {
         return c.freezeAtMHz == 0 ? std::string("none") : std::to_string(c.freezeAtMHz);
     }},
    {"freeze-model", "the freeze model (flaky margin, percent, delay, seed)",
     "bad freeze-model value", false, [](const DeviceConfig& c) { return modelNumbers(c.freeze); },
     [](const std::string& v, DeviceConfig& c) { return readModelNumbers(v, c.freeze); }, nullptr},
    {"errors",
     "the error model (--errors-at, --error-rate, --error-seed, --error-tries, and "
     "--error-kind with --error-every)",
     "bad errors value", false, [](const DeviceConfig& c) { return modelNumbers(c.errors); },
     [](const std::string& v, DeviceConfig& c) { return readModelNumbers(v, c.errors); }, nullptr},
    {"launcher-revision", "--launcher-revision", "bad launcher-revision value", true,
     [](const DeviceConfig& c) { return std::to_string(c.launcherRevision); },
     [](const std::string& v, DeviceConfig& c) {
         return readInto(v, LAUNCHER_REVISION_MIN, LAUNCHER_REVISION_MAX, c.launcherRevision);
     },
     nullptr},
};

std::string toldOf(const OptionRow& row, const DeviceConfig& c) {
    return row.told != nullptr ? row.told(c) : row.written(c);
}

} // namespace

std::string stateOptionLines(const DeviceConfig& config) {
    const DeviceConfig usual;
    std::string lines;
    for (const auto& row : OPTION_ROWS) {
        std::string value = row.written(config);
        if (!row.onlyOther || value != row.written(usual)) {
            lines += std::string(row.word) + " " + value + "\n";
        }
    }
    return lines;
}

bool readStateOption(const std::string& word, const std::string& value, DeviceConfig& config,
                     const std::function<void(const std::string&)>& fail) {
    for (const auto& row : OPTION_ROWS) {
        if (word != row.word) {
            continue;
        }
        if (!row.read(value, config)) {
            fail(std::string(row.bad) + " " + shown(value));
        }
        return true;
    }
    return false;
}

std::string stateOptionsRefusal(const DeviceConfig& c, const SavedState& s) {
    std::string differ;
    for (const auto& row : OPTION_ROWS) {
        std::string saved = toldOf(row, s.device), here = toldOf(row, c);
        if (saved != here) {
            differ += (differ.empty() ? "" : ", ") + std::string(row.option) + " " + saved +
                      " (here " + here + ")";
        }
    }
    if (differ.empty()) {
        return "";
    }
    return "the state was saved with " + differ + "; start with the state's options";
}

} // namespace sim
