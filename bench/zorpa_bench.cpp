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
//     program's own drawing of the background picture.
// Then a bare Unicorn loop for the emulator's own rate. It prints one table
// (Markdown) of the figures with their goals, and exits 1 if a run went
// wrong or a figure is missing; figures that miss their goals are reported,
// not an error.
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "common/temp_folder.h"
#include "sim/engines/arm_engine.h"
#include "sim/device/device.h"
#include "sim/session/session.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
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
          sim::ArmMode mode = sim::ArmMode::Fast) {
        sim::DeviceConfig c;
        c.model = model;
        c.storeDir = store.path();
        c.freezeAtMHz = freezeAtMHz;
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
    uint64_t instructions = 0; // of every ARM start on this model
    double seconds = 0;        // their wall time
    double strictRate = 0;     // instructions a second in strict mode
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
    Bench search(model, tns, model == Model::Colour ? FREEZE_AT_COLOUR : FREEZE_AT_GREY);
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
    plain.timed([&] { plain.session->launch(); });
    plain.expectReturned("backloop.tns");
    if (plain.dev().exitCode() != 0 || plain.dev().frames() != 1 ||
        plain.stats().starts.size() != 1) {
        throw Failure(name + ": backloop.tns did not show one frame and return 0");
    }
    auto want = referenceFrame(model);
    if (plain.dev().frameBytes() != want.size() ||
        std::memcmp(plain.dev().frame(), want.data(), want.size()) != 0) {
        throw Failure(name + ": backloop.tns's frame is not the program's background picture");
    }
    f.plain = plain.stats().starts[0].instructions;

    f.peakStack = std::max({interactive->stats().peakStackBytes, search.stats().peakStackBytes,
                            plain.stats().peakStackBytes});
    f.instructions = interactive->instructions() + search.instructions() + plain.instructions();
    f.seconds = interactive->seconds + search.seconds + plain.seconds;
    return f;
}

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

int run(const std::string& tns, const std::string& plainTns) {
    auto tnsBytes = readFile(tns);
    readFile(plainTns);
    Figures c = measure(Model::Colour, tns, plainTns);
    Figures g = measure(Model::Grey, tns, plainTns);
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
    double colourRate = double(c.instructions) / c.seconds;
    double greyRate = double(g.instructions) / g.seconds;
    row("ARM engine (fast mode), instructions a second", millions(colourRate), millions(greyRate),
        "", "a rate: reported only");
    row("strict mode (interactive session), instructions a second", millions(c.strictRate),
        millions(g.strictRate), "", "a rate: reported only");
    row("bare Unicorn loop, instructions a second", millions(bare), "the same loop", "",
        "a rate: reported only");
    row("fast mode / bare Unicorn loop", fixed(colourRate / bare, 2), fixed(greyRate / bare, 2),
        ">= " + fixed(FAST_GOAL, 2),
        both(colourRate / bare >= FAST_GOAL, greyRate / bare >= FAST_GOAL));
    row("strict mode / bare Unicorn loop", fixed(c.strictRate / bare, 3),
        fixed(g.strictRate / bare, 3), "", "");
    double seconds = c.seconds + g.seconds;
    uint64_t instructions = c.instructions + g.instructions;
    std::printf("\nARM engine over both models: %s instructions in %s s, %s.\n",
                grouped(instructions).c_str(), fixed(seconds, 2).c_str(),
                millions(double(instructions) / seconds).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zorpa-bench ZORPA_TNS BACKLOOP_TNS\n"
                             "Prints the figures of zorpa.tns under the ARM engine on both "
                             "models (docs/benchmarks.md).\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-bench: %s\n", e.what());
        return 1;
    }
}
