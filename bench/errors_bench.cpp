// zorpa-errors-bench: the search of zorpa.tns under each kind of silent
// error the device model makes, at several rates (docs/benchmarks.md).
//
//   zorpa-errors-bench ZORPA_TNS SEARCHES
//
// For each kind (flips in the check's buffer, flips anywhere in the
// program's memory, carry results one too high, a weak cell) and each mean
// gap between errors (1M, 20M and 100M instructions: about 0.01, 0.2 and
// 1 s of the handheld's time at CPU 186 MHz), SEARCHES searches on the
// colour model under the ARM engine, one seed each: errors from CPU 186 MHz,
// freezes from 204. Each search is the rehearsal: zorpa.tns in the startup
// folder, power-on, and a reset at every freeze, until the program ends or
// RESET_LIMIT resets have not brought it there. Then once with no errors.
//
// A row a kind and rate: searches that settled below the errors; of the
// tries (a word at or above 186 MHz put in force) whose word erred, the
// share whose error the program's check found (detection per try: the
// search tests one try a word); the searches that found an error at all
// (detection per search); the handheld's time from the last word put in
// force to the program's end (what confirming the best word costs); the
// whole search's handheld time and its resets, on average. The ARM engine
// runs every kind: the native one runs neither the program's code nor its
// instructions from the device's memory.
#include "common/temp_folder.h"
#include "sim/engines/arm_engine.h"
#include "sim/session/narrate.h"
#include "sim/session/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using sim::ErrorKind;

const int32_t ERRORS_AT = 186, FREEZE_AT = 204;
// A search that has not ended after this many resets walks down or loops.
const int RESET_LIMIT = 30;
// The goal: with errors once a second of handheld time anywhere in the
// program's memory, at least 95 of 100 searches settle below them.
const double SETTLED_GOAL = 0.95;

struct Outcome {
    bool settled = false; // ended, below the errors
    int resets = 0;
    int triesErring = 0, triesFound = 0; // tries whose word erred, and found so
    bool found = false;                  // the check found an error at all
    double handheld = 0;                 // seconds of the whole search
    double atLast = 0;                   // seconds from the last word put in force
    size_t errorsMade = 0;
    int32_t base = 0; // the Base in force at the end
    std::string end;  // how the search ended when it did not settle
};

// One search under `errors` (a fromMHz of 0: none).
Outcome search(const std::string& tns, const sim::ErrorModel& errors) {
    sim::TempFolder store;
    sim::DeviceConfig c;
    c.storeDir = store.path();
    c.freezeAtMHz = FREEZE_AT;
    c.errors = errors;
    auto engine = sim::ArmEngine::fromFile(tns, std::nullopt, sim::ArmMode::Fast);
    sim::ArmEngine* arm = engine.get();
    sim::Session session(c, std::move(engine));
    sim::Device& dev = session.device();
    dev.store().makeDir("/documents");
    dev.store().makeDir("/documents/ndless");
    dev.store().makeDir(sim::STARTUP_DIR);
    sim::Narrator narrator(dev);
    Outcome o;
    // The Base of each try whose word erred; the program tells the Bases at
    // which its check found an error (the narrator keeps them).
    std::vector<int32_t> erred;
    double lastWordAt = 0;
    int32_t base = 0;
    size_t flipsSeen = 0;
    dev.addObserver([&](const sim::Event& e) {
        narrator.tell(e);
        if (e.kind == sim::Event::Kind::ClockWrite) {
            lastWordAt = arm->handheldSeconds().value_or(0);
            base = sim::frequenciesOf(dev.model(), e.word).base;
        }
        if (dev.bitFlips().size() > flipsSeen) {
            flipsSeen = dev.bitFlips().size();
            if (erred.empty() || erred.back() != base) {
                erred.push_back(base);
            }
        }
    });
    session.install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    session.powerOn();
    while (dev.runState() == sim::RunState::Frozen && o.resets < RESET_LIMIT) {
        session.reset();
        ++o.resets;
    }
    narrator.finish();
    const auto& found = narrator.errorsFound();
    o.found = !found.empty();
    o.triesErring = static_cast<int>(erred.size());
    for (int32_t b : erred) {
        o.triesFound += std::find(found.begin(), found.end(), b) != found.end();
    }
    o.handheld = arm->handheldSeconds().value_or(0);
    o.atLast = o.handheld - lastWordAt;
    o.errorsMade = dev.bitFlips().size();
    sim::Frequencies f = sim::frequenciesOf(dev.model(), dev.clockInForce());
    int32_t powerOnCpu = sim::frequenciesOf(dev.model(), sim::powerOnClock(dev.model())).cpu;
    o.base = f.base;
    o.settled = dev.runState() == sim::RunState::Returned &&
                (errors.fromMHz == 0 || f.cpu < errors.fromMHz);
    o.end = o.resets >= RESET_LIMIT                     ? "looped"
            : dev.runState() != sim::RunState::Returned ? sim::runStateName(dev.runState())
            : f.cpu < powerOnCpu                        ? "walked down"
                                                        : "above the errors";
    return o;
}

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// "3 above the errors, 1 fault": how the searches that did not settle
// ended, by kind of end.
std::string endsText(const std::map<std::string, int>& ends) {
    std::string out;
    for (const auto& [end, n] : ends) {
        out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + end;
    }
    return out.empty() ? "none" : out;
}

std::string share(int part, int whole) {
    return std::to_string(part) + " of " + std::to_string(whole);
}

struct Rate {
    uint64_t every;
    const char* told;
};

// The row of `kind` at `rate`: `searches` searches, seeds 1 on.
void kindRow(const std::string& tns, int searches, ErrorKind kind, const Rate& rate) {
    int settled = 0, erring = 0, found = 0, searchesFound = 0, resets = 0;
    double handheld = 0, atLast = 0;
    std::map<std::string, int> ends;
    for (int s = 1; s <= searches; ++s) {
        sim::ErrorModel errors;
        errors.fromMHz = ERRORS_AT;
        errors.kind = kind;
        errors.every = rate.every;
        errors.seed = static_cast<uint64_t>(s);
        Outcome o = search(tns, errors);
        settled += o.settled;
        erring += o.triesErring;
        found += o.triesFound;
        searchesFound += o.found;
        resets += o.resets;
        handheld += o.handheld;
        atLast += o.atLast;
        if (!o.settled) {
            ++ends[o.end];
        }
    }
    bool goalRow = kind == ErrorKind::Memory && rate.every == 100000000;
    std::string goal = goalRow ? ">= 95 of 100" : "caught as flips are";
    bool met = goalRow ? settled >= SETTLED_GOAL * searches : settled == searches;
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                sim::errorKindName(kind).c_str(), rate.told, share(settled, searches).c_str(),
                share(found, erring).c_str(), share(searchesFound, searches).c_str(),
                fixed(atLast / searches, 2).c_str(), fixed(handheld / searches, 2).c_str(),
                fixed(double(resets) / searches, 1).c_str(), endsText(ends).c_str(), goal.c_str(),
                met ? "met" : "NOT MET");
}

// Flips that stick: anywhere in the program's memory, frequent, in the
// first erring try alone; the image keeps them until the next start.
void stickingRow(const std::string& tns, int searches) {
    int settled = 0, walked = 0;
    std::map<std::string, int> ends;
    for (int s = 1; s <= searches; ++s) {
        sim::ErrorModel errors;
        errors.fromMHz = ERRORS_AT;
        errors.kind = ErrorKind::Memory;
        errors.every = 1000000;
        errors.tries = {1};
        errors.seed = static_cast<uint64_t>(s);
        Outcome o = search(tns, errors);
        settled += o.settled;
        if (!o.settled) {
            walked += o.end == "looped" || o.end == "walked down";
            ++ends[o.end];
        }
    }
    std::printf("| memory, first try only (sticks in that start) | 1M (0.01 s) | %s | - | - | - "
                "| - | - | %s | never walks down or loops | %s |\n",
                share(settled, searches).c_str(), endsText(ends).c_str(),
                walked == 0 ? "met" : "NOT MET");
}

int run(const std::string& tns, int searches) {
    const Rate rates[] = {
        {1000000, "1M (0.01 s)"}, {20000000, "20M (0.2 s)"}, {100000000, "100M (1 s)"}};
    const ErrorKind kinds[] = {ErrorKind::Buffer, ErrorKind::Memory, ErrorKind::Carry,
                               ErrorKind::WeakCell};
    std::printf("zorpa-errors-bench: %s under the ARM engine, colour model, errors from CPU %d "
                "MHz, freezes from %d, %d searches a row\n\n",
                tns.c_str(), ERRORS_AT, FREEZE_AT, searches);
    std::printf("| kind | mean gap, instructions (at 186 MHz) | settled below the errors | "
                "detection per try | detection per search | at the last word, handheld s | "
                "search, handheld s | resets | ends not settled | goal | result |\n");
    std::printf("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | --- | --- | --- |\n");
    auto t0 = std::chrono::steady_clock::now();
    for (ErrorKind kind : kinds) {
        for (const Rate& rate : rates) {
            kindRow(tns, searches, kind, rate);
        }
    }
    stickingRow(tns, searches);
    Outcome none = search(tns, sim::ErrorModel{});
    std::printf("| none | - | %s | - | - | %s | %s | %d | %s | Base 192 after 2 freezes | %s |\n",
                none.settled ? "1 of 1" : "0 of 1", fixed(none.atLast, 2).c_str(),
                fixed(none.handheld, 2).c_str(), none.resets,
                none.settled ? "none" : none.end.c_str(),
                none.resets == 2 && none.base == 192 ? "met" : "NOT MET");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\nWall time of all searches: %s s.\n", fixed(wall, 1).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zorpa-errors-bench ZORPA_TNS SEARCHES\n"
                             "Prints the search's figures under each kind of silent error "
                             "(docs/benchmarks.md).\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    int searches = std::atoi(argv[2]);
    if (searches < 1 || searches > 10000) {
        std::fprintf(stderr, "zorpa-errors-bench: SEARCHES must be 1..10000\n");
        return 2;
    }
    try {
        return run(argv[1], searches);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-errors-bench: %s\n", e.what());
        return 1;
    }
}
