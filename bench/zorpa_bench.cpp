// zorpa-bench: the figures of zorpa.tns under the ARM engine, on both
// models, from one run (docs/benchmarks.md).
//
//   zorpa-bench ZORPA_TNS BACKLOOP_TNS
//
// On each model it runs, each on a fresh store:
//   - an interactive session: the program launched from the file browser,
//     a few keys, then Esc;
//   - a search rehearsal: the program in the startup folder, power-on and a
//     reset at every freeze until the search settles, then one more
//     power-on, which puts the found word in force (the power-on apply);
//   - backloop.tns, the plain picture loop, whose frame must be the
//     program's own drawing of the background picture;
//   - a search rehearsal with errors below the freeze, which must settle
//     below them without a reset.
// Once: checkloop.tns, the search's self-check alone (its instructions a
// pass and the handheld's time for them, estimated), and zorpa.elf's early
// part.
// Then a bare Unicorn loop for the emulator's own rate. It prints one table
// (Markdown) of the figures with their goals, and exits 1 if a run went
// wrong or a figure is missing; figures that miss their goals are reported,
// not an error.
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "app/selfcheck.h"
#include "common/elf_file.h"
#include "sim/session/narrate.h"
#include "common/temp_folder.h"
#include "sim/engines/arm_engine.h"
#include "sim/device/device.h"
#include "sim/session/session.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The platform layer's cached hardware type (platform/services.cpp), set
// here to draw the reference picture for a model without a device.
extern int32_t _hwtype;

namespace {

using Clock = std::chrono::steady_clock;
using sim::Key;
using sim::Model;
using sim::RunState;

// Goals.
const uint64_t PASS_GOAL = 1200000; // instructions of an interactive pass
const uint64_t APPLY_GOAL = 5000;   // instructions from the entry to the clock write
const uint32_t STACK_GOAL = 2048;   // peak stack bytes
const uint64_t SIZE_GOAL = 253952;  // bytes of zorpa.tns (248 KiB)
const double FAST_GOAL = 0.2;       // fast mode's rate against the bare loop

// The keys of the interactive session: every kind of change the panel makes.
const Key SESSION_KEYS[] = {Key::Right, Key::Down, Key::Minus, Key::Enter,
                            Key::Var,   Key::Up,   Key::Shift, Key::Plus};
// The search rehearsal's freeze threshold (CPU MHz) on each model: low
// enough that the search provokes freezes before it settles.
const int32_t FREEZE_AT_COLOUR = 204;
const int32_t FREEZE_AT_GREY = 120;
// Resets the rehearsal may need before the search settles.
const int RESET_LIMIT = 20;
// Iterations of the bare loop (two instructions each), and its runs.
const uint64_t BARE_ITERATIONS = 100000000;
const int BARE_RUNS = 3;

class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(path + ": cannot read the file");
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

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

uint64_t maxOf(const std::vector<uint64_t>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

uint64_t meanOf(const std::vector<uint64_t>& v) {
    uint64_t total = 0;
    for (uint64_t x : v) {
        total += x;
    }
    return v.empty() ? 0 : total / v.size();
}

// The frame the program's own picture drawing makes of `back` on `model`.
std::vector<uint8_t> referenceFrame(Model model) {
    bool colour = model == Model::Colour;
    _hwtype = colour ? 1 : 0;
    mode_bits = colour ? 16 : 4;
    std::vector<uint8_t> frame(colour ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY, 0);
    dispBufImgRGB(frame.data(), 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    _hwtype = -1;
    mode_bits = 4;
    return frame;
}

// The interactive session in `mode`: the program launched, the session's
// keys, then Esc. `heapInUse`: the heap while the program waits for a key.
std::unique_ptr<Bench> interactiveSession(Model model, const std::string& tns, sim::ArmMode mode,
                                          uint32_t& heapInUse) {
    const std::string name = modelName(model);
    auto interactive = std::make_unique<Bench>(model, tns, 0, mode);
    interactive->timed([&] { interactive->session->launch(); });
    for (Key k : SESSION_KEYS) {
        interactive->timed([&] { interactive->session->press(k); });
    }
    // The program waits for a key here: its heap holds what the main loop uses.
    if (!interactive->session->programRunning()) {
        throw Failure(name + ": the program ended before Esc");
    }
    heapInUse = interactive->stats().heapInUseBytes;
    interactive->timed([&] { interactive->session->press(Key::Esc); });
    interactive->expectReturned("interactive session");
    const auto& ip = interactive->stats().interactivePasses;
    // Every frame of the session comes from an interactive pass.
    if (ip.size() < 2 || ip.size() != static_cast<size_t>(interactive->dev().frames())) {
        throw Failure(name + ": " + std::to_string(ip.size()) + " interactive passes for " +
                      std::to_string(interactive->dev().frames()) + " frames");
    }
    return interactive;
}

// Strict mode's rate on the interactive session, whose figures must be
// fast mode's.
double strictRate(Model model, const std::string& tns, const sim::ArmStats& fast) {
    uint32_t heap = 0;
    auto strict = interactiveSession(model, tns, sim::ArmMode::Strict, heap);
    if (strict->stats().interactivePasses != fast.interactivePasses ||
        strict->stats().heapInUseBytes != fast.heapInUseBytes) {
        throw Failure(std::string(modelName(model)) +
                      ": strict mode's interactive session differs from fast mode's");
    }
    return double(strict->instructions()) / strict->seconds;
}

int32_t freezeAt(Model model) {
    return model == Model::Colour ? FREEZE_AT_COLOUR : FREEZE_AT_GREY;
}

// The search rehearsal on `search`: zorpa.tns in the startup folder,
// power-on, and a reset at every freeze until the search settles.
void rehearse(Bench& search) {
    const std::string name = modelName(search.dev().model());
    search.session->install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    search.timed([&] { search.session->powerOn(); });
    int resets = 0;
    while (search.dev().runState() == RunState::Frozen && resets < RESET_LIMIT) {
        search.timed([&] { search.session->reset(); });
        ++resets;
    }
    search.expectReturned("search rehearsal");
    if (search.dev().freezes() == 0) {
        throw Failure(name + ": the search rehearsal provoked no freeze");
    }
}

Figures measure(Model model, const std::string& tns, const std::string& plainTns) {
    Figures f;
    const std::string name = modelName(model);

    auto interactive = interactiveSession(model, tns, sim::ArmMode::Fast, f.heapInUse);
    const auto& ip = interactive->stats().interactivePasses;
    f.passMax = maxOf(ip);
    f.passMean = meanOf(ip);
    f.passes = ip.size();
    f.strictRate = strictRate(model, tns, interactive->stats());

    // The search rehearsal, then the power-on apply of the word it found.
    Bench search(model, tns, freezeAt(model));
    rehearse(search);
    size_t appliesBefore = search.stats().powerOnApply.size();
    search.timed([&] { search.session->powerOn(); });
    search.expectReturned("power-on after the search");
    const auto& applies = search.stats().powerOnApply;
    if (applies.size() <= appliesBefore) {
        throw Failure(name + ": the power-on after the search wrote no clock word");
    }
    f.apply = applies.back();
    const auto& sp = search.stats().searchPasses;
    if (sp.empty()) {
        throw Failure(name + ": the search rehearsal made no search pass");
    }
    f.searchMax = maxOf(sp);
    f.searchMean = meanOf(sp);
    f.searchPasses = sp.size();

    // The plain loop.
    Bench plain(model, plainTns);
    // The frame it showed (the OS's screen replaces it once it returns).
    std::vector<uint8_t> shown;
    plain.dev().addObserver([&](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Frame) {
            shown.assign(plain.dev().frame(), plain.dev().frame() + plain.dev().frameBytes());
        }
    });
    plain.timed([&] { plain.session->launch(); });
    plain.expectReturned("backloop.tns");
    if (plain.dev().exitCode() != 0 || plain.dev().frames() != 1 ||
        plain.stats().starts.size() != 1) {
        throw Failure(name + ": backloop.tns did not show one frame and return 0");
    }
    auto want = referenceFrame(model);
    if (shown != want) {
        throw Failure(name + ": backloop.tns's frame is not the program's background picture");
    }
    f.plain = plain.stats().starts[0].instructions;

    f.peakStack = std::max({interactive->stats().peakStackBytes, search.stats().peakStackBytes,
                            plain.stats().peakStackBytes});
    f.instructions = interactive->instructions() + search.instructions() + plain.instructions();
    f.executed = interactive->executed() + search.executed() + plain.executed();
    f.seconds = interactive->seconds + search.seconds + plain.seconds;
    return f;
}

// ---- Time: the busy wait fast-forwarded, the starts, the handheld's time ----

// Key presses timed a row, and power-on starts timed for the cost of one.
const int TIMED_PRESSES = 8;
const int TIMED_STARTS = 100;
const double PRESS_GOAL_MS = 5;         // a key's press in fast mode
const double PRESS_STRICT_GOAL_MS = 30; // and in strict mode

struct TimeFigures {
    uint64_t counted = 0, executed = 0; // instructions of the presses and the rehearsal
    double pressMs[2][2] = {};          // [strict][fast-forward off]: median wall time
    double pressHandheld = 0;           // seconds a press takes on the handheld (estimate)
    double rehearsal[2] = {};           // [fast-forward off]: wall time, seconds
    double startMs = 0;                 // a power-on start's wall time
};

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Key presses that change the panel (Right and Left in turn, each a step
// of Base, each followed by the busy wait), each to its frame and on until
// the program waits again: the median wall time in milliseconds. Adds the
// handheld's estimated time of a press and the instructions to `f` for
// fast mode with the fast-forward on.
double keyPresses(Model model, const std::string& tns, sim::ArmMode mode, bool fastForward,
                  TimeFigures& f) {
    Bench b(model, tns, 0, mode);
    b.arm->setFastForward(fastForward);
    b.timed([&] { b.session->launch(); });
    std::vector<double> ms;
    double handheld = 0;
    for (int i = 0; i < TIMED_PRESSES; ++i) {
        double before = b.arm->handheldSeconds().value_or(0);
        auto t0 = Clock::now();
        b.timed([&] { b.session->press(i % 2 == 0 ? Key::Right : Key::Left); });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        handheld += b.arm->handheldSeconds().value_or(0) - before;
    }
    if (mode == sim::ArmMode::Fast && fastForward) {
        f.pressHandheld = handheld / TIMED_PRESSES;
        f.counted += b.instructions();
        f.executed += b.executed();
    }
    return medianOf(ms);
}

// The search rehearsal's wall time in seconds, the best of a few runs (a
// run is a tenth of a second, which a moment's load on the machine doubles).
double rehearsalSeconds(Model model, const std::string& tns, bool fastForward, TimeFigures& f) {
    const int runs = 3;
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        Bench search(model, tns, freezeAt(model));
        search.arm->setFastForward(fastForward);
        rehearse(search);
        best = i == 0 ? search.seconds : std::min(best, search.seconds);
        if (fastForward && i == 0) {
            f.counted += search.instructions();
            f.executed += search.executed();
        }
    }
    return best;
}

// The wall time of a start in milliseconds: the startup program finding a
// saved word and putting it in force (about a thousand instructions), one
// power-on after another on one session.
double startCost(Model model, const std::string& tns) {
    Bench b(model, tns);
    b.session->launch();
    b.session->press(Key::Var); // saves the word
    b.session->press(Key::Esc);
    b.session->install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    size_t before = b.stats().starts.size();
    b.timed([&] {
        for (int i = 0; i < TIMED_STARTS; ++i) {
            b.session->powerOn();
        }
    });
    b.expectReturned("power-on start");
    if (b.stats().starts.size() != before + TIMED_STARTS) {
        throw Failure(std::string(modelName(model)) + ": the power-on starts did not all run");
    }
    return 1000 * b.seconds / TIMED_STARTS;
}

TimeFigures measureTime(Model model, const std::string& tns) {
    TimeFigures f;
    for (int strict = 0; strict < 2; ++strict) {
        for (int off = 0; off < 2; ++off) {
            f.pressMs[strict][off] = keyPresses(
                model, tns, strict != 0 ? sim::ArmMode::Strict : sim::ArmMode::Fast, off == 0, f);
        }
    }
    f.rehearsal[0] = rehearsalSeconds(model, tns, true, f);
    f.rehearsal[1] = rehearsalSeconds(model, tns, false, f);
    f.startMs = startCost(model, tns);
    return f;
}

void timeRows(const TimeFigures& c, const TimeFigures& g);

// Instructions a second of a tight ARM loop (subs, bne) in raw Unicorn on
// the ARM926 model, with no hooks: one timed run.
double bareUnicornRun() {
    const uint32_t base = 0x10000;
    const uint32_t code[] = {
        0xE2500001u, // loop: subs r0, r0, #1
        0x1AFFFFFDu, //       bne loop
    };
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) {
        throw Failure("bare Unicorn loop: uc_open failed");
    }
    std::unique_ptr<uc_engine, decltype(&uc_close)> owner(uc, uc_close);
    uc_err err = uc_ctl_set_cpu_model(uc, static_cast<int>(UC_CPU_ARM_926));
    if (err == UC_ERR_OK) {
        err = uc_mem_map(uc, base, 0x1000, UC_PROT_ALL);
    }
    if (err == UC_ERR_OK) {
        err = uc_mem_write(uc, base, code, sizeof code);
    }
    uint32_t n = static_cast<uint32_t>(BARE_ITERATIONS);
    if (err == UC_ERR_OK) {
        err = uc_reg_write(uc, UC_ARM_REG_R0, &n);
    }
    auto t0 = Clock::now();
    if (err == UC_ERR_OK) {
        err = uc_emu_start(uc, base, base + sizeof code, 0, 0);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    uint32_t left = 1;
    uc_reg_read(uc, UC_ARM_REG_R0, &left);
    if (err != UC_ERR_OK || left != 0) {
        throw Failure(std::string("bare Unicorn loop: ") + uc_strerror(err));
    }
    return 2.0 * static_cast<double>(BARE_ITERATIONS) / seconds;
}

// The best of a few runs of the bare loop, so that a moment's load on the
// machine does not stand for the emulator's rate.
double bareUnicornRate() {
    double best = 0;
    for (int i = 0; i < BARE_RUNS; ++i) {
        best = std::max(best, bareUnicornRun());
    }
    return best;
}

// 1234567 as "1,234,567".
std::string grouped(uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string millions(double rate) {
    return fixed(rate / 1e6, 1) + "M/s";
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

void row(const std::string& figure, const std::string& colour, const std::string& grey,
         const std::string& goal, const std::string& result) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), colour.c_str(), grey.c_str(),
                goal.c_str(), result.c_str());
}

// "met" when both models meet the goal, else which does not.
std::string both(bool colour, bool grey) {
    if (colour && grey) {
        return "met";
    }
    if (!colour && !grey) {
        return "NOT MET on both";
    }
    return std::string("NOT MET on ") + (colour ? "grey" : "colour");
}

// ---- The search's self-check ----

// Goals: instructions of the check a pass, and its time on the handheld.
const uint64_t CHECK_GOAL = 25000000;
const double CHECK_SECONDS_LOW = 0.1, CHECK_SECONDS_HIGH = 0.2;
// The early part of zorpa.tns ends within the file's first 1024-byte chunk
// (file offset; the image follows the 4-byte signature).
const uint32_t EARLY_GOAL = 1024;
// The rehearsal with errors below the freeze (CPU MHz; the grey-scale
// model's CPU runs at half of Base).
const int32_t ERRORS_AT_COLOUR = 186, ERRORS_FREEZE_COLOUR = 204;
const int32_t ERRORS_AT_GREY = 93, ERRORS_FREEZE_GREY = 102;

// The handheld's time for the check, estimated from the ARM926EJ-S's
// (ARM9E-S core's) cycle timings over the check's compiled loops, per
// 32-bit word of the buffer: the upward pass 12 cycles (9 instructions:
// ldr, eor, eor, mvn, str, cmp, mla 2 cycles, orr, a taken branch 3), the
// downward 13 (10), the CRC 26 (18, with four load-use interlocks), the
// fill 8 (5); the kernel 31 cycles a round (12: ldm and stm of eight
// registers 8 each, mla 2 plus an interlock, a taken branch 3). That is
// 1.42 cycles an instruction over the check's mix, applied to the measured
// count. On top, the SDRAM: every line of the buffer (32 bytes) is filled
// three times (upward, downward, CRC) and written back twice, each about 12
// AHB cycles (latency and an 8-beat burst), and the fill writes every word
// around the cache (the ARM926 does not allocate lines on a write), about 4
// AHB cycles each; the caches do not hide it (1 MiB against 8 KiB), and the
// estimate does not overlap it with the core's work.
const double CHECK_CYCLES_AN_INSTRUCTION = 1.42;
const double LINE_AHB_CYCLES = 12, WORD_WRITE_AHB_CYCLES = 4;
const double LINE_BYTES = 32;

// The AHB frequency the search runs with at a CPU frequency on the colour
// model: the highest step not above its 66 MHz limit.
double searchAhbMHz(double cpuMHz) {
    for (int divisor = 1; divisor <= 8; ++divisor) {
        if (cpuMHz / divisor <= 66) {
            return std::floor(cpuMHz / divisor);
        }
    }
    return cpuMHz / 8;
}

// Seconds of one pass of `instructions` at `cpuMHz`.
double checkSeconds(uint64_t instructions, double cpuMHz) {
    const double lines = double(CHECK_BUFFER_BYTES) / LINE_BYTES;
    const double words = double(CHECK_BUFFER_BYTES) / 4;
    double core = double(instructions) * CHECK_CYCLES_AN_INSTRUCTION / (cpuMHz * 1e6);
    double bus = (5 * lines * LINE_AHB_CYCLES + words * WORD_WRITE_AHB_CYCLES) /
                 (searchAhbMHz(cpuMHz) * 1e6);
    return core + bus;
}

struct CheckFigures {
    uint64_t setUp = 0;   // asking for the buffer: its fill and the fill's CRC
    uint64_t passMax = 0; // a check and the fill after it, the most of the passes
    size_t passes = 0;
    uint32_t earlyBytes = 0; // file offset where zorpa.tns's early part ends
};

// checkloop.tns on the colour model: the engine's count at each of its
// prints gives the set-up and each pass.
CheckFigures measureCheck(const std::string& tns, const std::string& checkTns) {
    CheckFigures f;
    Bench b(Model::Colour, checkTns);
    std::vector<uint64_t> marks;
    b.dev().addObserver([&](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Print) {
            marks.push_back(b.arm->instructionsRun().value_or(0));
        }
    });
    b.timed([&] { b.session->launch(); });
    b.expectReturned("checkloop.tns");
    if (b.dev().exitCode() != 0 || marks.size() < 2) {
        throw Failure("checkloop.tns: the self-check did not pass on a sound handheld");
    }
    f.setUp = marks[0];
    for (size_t i = 1; i < marks.size(); ++i) {
        f.passMax = std::max(f.passMax, marks[i] - marks[i - 1]);
    }
    f.passes = marks.size() - 1;
    // The early part ends at __early_end, in image bytes; the image follows
    // the signature.
    std::string elf = tns.substr(0, tns.size() - 4) + ".elf";
    zorpa::ElfFile file(elf);
    if (!file.findSymbol("__early_end", f.earlyBytes)) {
        throw Failure(elf + " has no __early_end");
    }
    f.earlyBytes += 4;
    return f;
}

struct ErrorsRehearsal {
    double seconds = 0; // ARM wall time
    uint64_t instructions = 0;
    int32_t settledBase = 0, errorsFound = 0;
};

// The rehearsal of examples/search-errors.txt on `model` under the ARM
// engine: the program in the startup folder, one power-on. It must settle
// below the errors without a freeze.
ErrorsRehearsal rehearseErrors(Model model, const std::string& tns) {
    const bool colour = model == Model::Colour;
    Bench b(model, tns, colour ? ERRORS_FREEZE_COLOUR : ERRORS_FREEZE_GREY, sim::ArmMode::Fast,
            colour ? ERRORS_AT_COLOUR : ERRORS_AT_GREY);
    sim::Narrator narrator(b.dev());
    b.dev().addObserver([&narrator](const sim::Event& e) { narrator.tell(e); });
    b.session->install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    b.timed([&] { b.session->powerOn(); });
    narrator.finish();
    b.expectReturned("search rehearsal with errors");
    ErrorsRehearsal r;
    r.seconds = b.seconds;
    r.instructions = b.instructions();
    sim::Frequencies f = sim::frequenciesOf(model, b.dev().clockInForce());
    r.settledBase = f.base;
    r.errorsFound = static_cast<int32_t>(narrator.errorsFound().size());
    if (b.dev().freezes() != 0 || b.dev().boots() != 1 || r.errorsFound != 2 ||
        f.cpu >= (colour ? ERRORS_AT_COLOUR : ERRORS_AT_GREY)) {
        throw Failure(std::string(modelName(model)) +
                      ": the rehearsal with errors did not settle below them without a reset");
    }
    return r;
}

// The self-check's rows of the table.
void checkRows(const CheckFigures& k, const ErrorsRehearsal& c, const ErrorsRehearsal& g) {
    row("self-check, instructions a pass (check and fill, most of " + std::to_string(k.passes) +
            ")",
        grouped(k.passMax), "the same code", "<= " + grouped(CHECK_GOAL),
        verdict(k.passMax <= CHECK_GOAL));
    row("self-check, instructions once (buffer, fill and its CRC)", grouped(k.setUp),
        "the same code", "", "");
    for (double mhz : {150.0, 204.0}) {
        double sec = checkSeconds(k.passMax, mhz);
        row("self-check, estimated handheld time at CPU " + fixed(mhz, 0) + " MHz (AHB " +
                fixed(searchAhbMHz(mhz), 0) + "), s",
            fixed(sec, 3), "the same",
            fixed(CHECK_SECONDS_LOW, 1) + " to " + fixed(CHECK_SECONDS_HIGH, 1),
            "an estimate: reported only");
    }
    row("search rehearsal with errors below the freeze, ARM wall time, s", fixed(c.seconds, 2),
        fixed(g.seconds, 2), "", "a time: reported only");
    row("search rehearsal with errors, instructions", grouped(c.instructions),
        grouped(g.instructions), "", "");
    row("search rehearsal with errors, settled Base MHz (errors found)",
        std::to_string(c.settledBase) + " (" + std::to_string(c.errorsFound) + ")",
        std::to_string(g.settledBase) + " (" + std::to_string(g.errorsFound) + ")",
        "below the errors, no reset", "met");
    row("zorpa.tns early part, bytes", grouped(k.earlyBytes), "the same file",
        "<= " + grouped(EARLY_GOAL) + " (the file's first chunk)",
        verdict(k.earlyBytes <= EARLY_GOAL));
}

int run(const std::string& tns, const std::string& plainTns, const std::string& checkTns) {
    auto tnsBytes = readFile(tns);
    readFile(plainTns);
    readFile(checkTns);
    Figures c = measure(Model::Colour, tns, plainTns);
    Figures g = measure(Model::Grey, tns, plainTns);
    CheckFigures k = measureCheck(tns, checkTns);
    ErrorsRehearsal ec = rehearseErrors(Model::Colour, tns);
    ErrorsRehearsal eg = rehearseErrors(Model::Grey, tns);
    double bare = bareUnicornRate();

    std::printf("zorpa-bench: %s under the ARM engine (Unicorn %s, ARM926%s)\n\n", tns.c_str(),
                UC_VERSION_MAJOR == 2 && UC_VERSION_MINOR == 0 ? "2.0" : "2.1+",
                sim::ArmEngine::fastModeAvailable() ? ", virtual TLB" : ", no virtual TLB");
    std::printf("| figure | colour | grey | goal | result |\n");
    std::printf("| --- | ---: | ---: | --- | --- |\n");
    row("interactive pass, instructions (most)", grouped(c.passMax), grouped(g.passMax),
        "<= " + grouped(PASS_GOAL) + " on each model",
        both(c.passMax <= PASS_GOAL, g.passMax <= PASS_GOAL));
    row("interactive pass, instructions (mean)",
        grouped(c.passMean) + " of " + std::to_string(c.passes),
        grouped(g.passMean) + " of " + std::to_string(g.passes), "", "");
    row("plain loop (backloop.tns), instructions", grouped(c.plain), grouped(g.plain), "", "");
    row("interactive pass (most) / plain loop", fixed(double(c.passMax) / double(c.plain), 2),
        fixed(double(g.passMax) / double(g.plain), 2), "", "");
    row("search pass, instructions (most)", grouped(c.searchMax), grouped(g.searchMax), "", "");
    row("search pass, instructions (mean)",
        grouped(c.searchMean) + " of " + std::to_string(c.searchPasses),
        grouped(g.searchMean) + " of " + std::to_string(g.searchPasses), "", "");
    row("power-on apply, instructions to the clock write", grouped(c.apply), grouped(g.apply),
        "<= " + grouped(APPLY_GOAL), both(c.apply <= APPLY_GOAL, g.apply <= APPLY_GOAL));
    row("peak stack, bytes", grouped(c.peakStack), grouped(g.peakStack),
        "<= " + grouped(STACK_GOAL) + " (2 KiB)",
        both(c.peakStack <= STACK_GOAL, g.peakStack <= STACK_GOAL));
    row("heap in use, bytes", grouped(c.heapInUse), grouped(g.heapInUse), "", "");
    row("zorpa.tns, bytes", grouped(tnsBytes.size()), "the same file",
        "<= " + grouped(SIZE_GOAL) + " (248 KiB)", verdict(tnsBytes.size() <= SIZE_GOAL));
    checkRows(k, ec, eg);
    double colourRate = double(c.instructions) / c.seconds;
    double greyRate = double(g.instructions) / g.seconds;
    row("ARM engine (fast mode), instructions a second", millions(colourRate), millions(greyRate),
        "", "a rate: reported only");
    row("strict mode (interactive session), instructions a second", millions(c.strictRate),
        millions(g.strictRate), "", "a rate: reported only");
    row("ARM engine (fast mode), instructions run a second (counted less skipped)",
        millions(double(c.executed) / c.seconds), millions(double(g.executed) / g.seconds), "",
        "a rate: reported only");
    row("bare Unicorn loop, instructions a second", millions(bare), "the same loop", "",
        "a rate: reported only");
    row("fast mode / bare Unicorn loop", fixed(colourRate / bare, 2), fixed(greyRate / bare, 2),
        ">= " + fixed(FAST_GOAL, 2),
        both(colourRate / bare >= FAST_GOAL, greyRate / bare >= FAST_GOAL));
    row("strict mode / bare Unicorn loop", fixed(c.strictRate / bare, 3),
        fixed(g.strictRate / bare, 3), "", "");
    timeRows(measureTime(Model::Colour, tns), measureTime(Model::Grey, tns));
    double seconds = c.seconds + g.seconds;
    uint64_t instructions = c.instructions + g.instructions;
    std::printf("\nARM engine over both models: %s instructions in %s s, %s.\n",
                grouped(instructions).c_str(), fixed(seconds, 2).c_str(),
                millions(double(instructions) / seconds).c_str());
    return 0;
}

// The rows of the time figures, after the others.
void timeRows(const TimeFigures& c, const TimeFigures& g) {
    auto ms = [](double v) { return fixed(v, 1) + " ms"; };
    auto goal = [&](double goalMs, double colour, double grey) {
        return both(colour <= goalMs, grey <= goalMs);
    };
    row("instructions counted (key presses and search rehearsal)", grouped(c.counted),
        grouped(g.counted), "", "");
    row("instructions executed (counted less the busy wait's rounds skipped)", grouped(c.executed),
        grouped(g.executed), "", "");
    row("key press, wall time (median of " + std::to_string(TIMED_PRESSES) + "), fast mode",
        ms(c.pressMs[0][0]), ms(g.pressMs[0][0]), "<= " + ms(PRESS_GOAL_MS),
        goal(PRESS_GOAL_MS, c.pressMs[0][0], g.pressMs[0][0]));
    row("key press, wall time, strict mode", ms(c.pressMs[1][0]), ms(g.pressMs[1][0]),
        "<= " + ms(PRESS_STRICT_GOAL_MS),
        goal(PRESS_STRICT_GOAL_MS, c.pressMs[1][0], g.pressMs[1][0]));
    row("key press, wall time, fast mode, no fast-forward", ms(c.pressMs[0][1]),
        ms(g.pressMs[0][1]), "", "");
    row("key press, wall time, strict mode, no fast-forward", ms(c.pressMs[1][1]),
        ms(g.pressMs[1][1]), "", "");
    row("key press on the handheld at the power-on clock (estimate)",
        fixed(c.pressHandheld, 3) + " s", fixed(g.pressHandheld, 3) + " s", "", "");
    row("search rehearsal, wall time", fixed(c.rehearsal[0], 3) + " s",
        fixed(g.rehearsal[0], 3) + " s", "", "");
    row("search rehearsal, wall time, no fast-forward", fixed(c.rehearsal[1], 3) + " s",
        fixed(g.rehearsal[1], 3) + " s", "", "");
    row("start (power-on apply), wall time", ms(c.startMs), ms(g.startMs), "", "");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zorpa-bench ZORPA_TNS BACKLOOP_TNS CHECKLOOP_TNS\n"
                             "Prints the figures of zorpa.tns under the ARM engine on both "
                             "models (docs/benchmarks.md).\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-bench: %s\n", e.what());
        return 1;
    }
}
