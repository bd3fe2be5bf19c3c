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
#include "bench/zorpa_bench.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Goals.
const uint32_t STACK_GOAL = 2048;  // peak stack bytes
const uint64_t SIZE_GOAL = 253952; // bytes of zorpa.tns (248 KiB)
const double FAST_GOAL = 0.2;      // fast mode's rate against the bare loop

// Iterations of the bare loop (two instructions each), and its runs.
const uint64_t BARE_ITERATIONS = 100000000;
const int BARE_RUNS = 3;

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

int run(const std::string& tns, const std::string& plainTns, const std::string& checkTns) {
    auto tnsBytes = readFile(tns);
    readFile(plainTns);
    readFile(checkTns);
    Figures c = measure(Model::Colour, tns, plainTns);
    Figures g = measure(Model::Grey, tns, plainTns);
    CheckFigures k = measureCheck(tns, checkTns);
    ErrorsRehearsal ec = rehearseErrors(Model::Colour, tns);
    ErrorsRehearsal eg = rehearseErrors(Model::Grey, tns);
    PanelFigures w = measurePanel(tns);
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
    panelRows(w, c);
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

} // namespace

} // namespace bench

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zorpa-bench ZORPA_TNS BACKLOOP_TNS CHECKLOOP_TNS\n"
                             "Prints the figures of zorpa.tns under the ARM engine on both "
                             "models (docs/benchmarks.md).\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    try {
        return bench::run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-bench: %s\n", e.what());
        return 1;
    }
}
