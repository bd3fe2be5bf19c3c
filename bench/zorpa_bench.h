// The pieces of zorpa-bench (zorpa_bench.cpp says what it measures): a
// handheld under the ARM engine on a fresh store, the table it prints, and
// the figures of each part of the run.
#ifndef ZORPA_BENCH_ZORPA_BENCH_H
#define ZORPA_BENCH_ZORPA_BENCH_H

#include "common/temp_folder.h"
#include "sim/device/device.h"
#include "sim/engines/arm_engine.h"
#include "sim/session/session.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using sim::Key;
using sim::Model;
using sim::RunState;

// A run that went wrong: its message ends the benchmark with exit code 1.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The bytes of the file at `path`; throws Failure when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

// A fresh store folder, removed with its content.
using TempStore = sim::TempFolder;

// A handheld of `model` on a fresh store with /documents/ndless in place,
// running `file` under the ARM engine in `mode`.
struct Bench {
    TempStore store;
    sim::ArmEngine* arm = nullptr;
    std::unique_ptr<sim::Session> session;
    double seconds = 0; // wall time of the steps run through `timed`

    Bench(Model model, const std::string& file, int32_t freezeAtMHz = 0,
          sim::ArmMode mode = sim::ArmMode::Fast, int32_t errorsAtMHz = 0) {
        sim::DeviceConfig c;
        c.model = model;
        c.storeDir = store.path();
        c.freezeAtMHz = freezeAtMHz;
        c.errors.fromMHz = errorsAtMHz;
        auto engine = sim::ArmEngine::fromFile(file, std::nullopt, mode);
        arm = engine.get();
        session = std::make_unique<sim::Session>(c, std::move(engine));
        dev().store().makeDir("/documents");
        dev().store().makeDir("/documents/ndless");
        dev().store().makeDir(sim::STARTUP_DIR);
    }
    sim::Device& dev() { return session->device(); }
    const sim::ArmStats& stats() const { return arm->stats(); }
    uint64_t instructions() const {
        uint64_t n = 0;
        for (const auto& s : stats().starts) {
            n += s.instructions;
        }
        return n;
    }
    uint64_t executed() const { return instructions() - arm->instructionsSkipped(); }
    template <typename Step> void timed(Step step) {
        auto t0 = Clock::now();
        step();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (dev().runState() == RunState::Fault) {
            throw Failure(std::string(modelName(dev().model())) +
                          ": the program faulted: " + dev().faultReason());
        }
    }
    void expectReturned(const char* what) {
        if (dev().runState() != RunState::Returned) {
            throw Failure(std::string(modelName(dev().model())) + ", " + what +
                          ": the program did not return (" + sim::runStateName(dev().runState()) +
                          ")");
        }
    }
};

// The search rehearsal's freeze threshold (CPU MHz) on `model`.
int32_t freezeAt(Model model);
// The search rehearsal on `search`: zorpa.tns in the startup folder,
// power-on, and a reset at every freeze until the search settles.
void rehearse(Bench& search);

// ---- The table (Markdown), one row a figure ----

// 1234567 as "1,234,567".
std::string grouped(uint64_t v);
// `v` with `decimals` digits after the point.
std::string fixed(double v, int decimals);
// A rate in millions a second ("12.3M/s").
std::string millions(double rate);
const char* verdict(bool met);

const uint64_t PASS_GOAL = 1200000; // instructions of an interactive pass
const uint64_t APPLY_GOAL = 5000;   // instructions from the entry to the clock write
// "met" when both models meet the goal, else which does not.
std::string both(bool colour, bool grey);
// Prints one row of the table.
void row(const std::string& figure, const std::string& colour, const std::string& grey,
         const std::string& goal, const std::string& result);

// ---- The interactive session, the search and the plain loop ----

struct Figures {
    uint64_t passMax = 0, passMean = 0;
    size_t passes = 0;
    uint64_t plain = 0;
    uint64_t searchMax = 0, searchMean = 0;
    size_t searchPasses = 0;
    uint64_t apply = 0;
    uint32_t peakStack = 0;
    uint32_t heapInUse = 0;
    uint64_t instructions = 0; // of every ARM start on this model, as counted
    // Of them, those the emulator ran: the count less what the busy wait's
    // fast-forward charged without running.
    uint64_t executed = 0;
    double seconds = 0;    // their wall time
    double strictRate = 0; // instructions a second in strict mode
};

// The interactive session in both modes, the search rehearsal with its
// power-on apply, and backloop.tns on `model`.
Figures measure(Model model, const std::string& tns, const std::string& plainTns);

// ---- The CX of hardware W, its 240x320 panel run natively ----

struct PanelFigures {
    uint64_t passMax = 0, passMean = 0; // the interactive session's passes
    size_t passes = 0;
    uint64_t apply = 0; // the power-on apply after the search rehearsal
    uint64_t searchMax = 0;
};

// The interactive session and the search rehearsal with its power-on apply
// on the CX of hardware W, whose frame copy is the transposed one.
PanelFigures measurePanel(const std::string& tns);
// Their rows, the transposed copy's cost against the colour model's passes.
void panelRows(const PanelFigures& w, const Figures& c);

// ---- Time: the busy wait fast-forwarded, the starts, the handheld's time ----

struct TimeFigures {
    uint64_t counted = 0, executed = 0; // instructions of the presses and the rehearsal
    double pressMs[2][2] = {};          // [strict][fast-forward off]: median wall time
    double pressHandheld = 0;           // seconds a press takes on the handheld (estimate)
    double rehearsal[2] = {};           // [fast-forward off]: wall time, seconds
    double startMs = 0;                 // a power-on start's wall time
};

// The key presses in both modes with the fast-forward on and off, the
// search rehearsal with it on and off, and the cost of a start, on `model`.
TimeFigures measureTime(Model model, const std::string& tns);
// The rows of the time figures, after the others.
void timeRows(const TimeFigures& c, const TimeFigures& g);

// ---- The search's self-check ----

struct CheckFigures {
    uint64_t setUp = 0;   // asking for the buffer and its first fill
    uint64_t passMax = 0; // a check and the fill after it, the most of the passes
    size_t passes = 0;
    uint32_t earlyBytes = 0; // file offset where zorpa.tns's early part ends
};

// checkloop.tns on the colour model: the engine's count at each of its
// prints gives the set-up and each pass; zorpa.elf beside `tns` gives the
// early part's end.
CheckFigures measureCheck(const std::string& tns, const std::string& checkTns);

struct ErrorsRehearsal {
    double seconds = 0; // ARM wall time
    uint64_t instructions = 0;
    int32_t settledBase = 0, errorsFound = 0;
};

// The rehearsal of examples/search-errors.txt on `model` under the ARM
// engine: the program in the startup folder, one power-on. It must settle
// below the errors without a freeze.
ErrorsRehearsal rehearseErrors(Model model, const std::string& tns);
// The self-check's rows of the table.
void checkRows(const CheckFigures& k, const ErrorsRehearsal& c, const ErrorsRehearsal& g);

} // namespace bench

#endif
