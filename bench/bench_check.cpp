// The search's self-check (checkloop.tns): its instructions a pass and its
// estimated time on the handheld; the rehearsal with errors below the
// freeze; zorpa.tns's early part.
#include "bench/zorpa_bench.h"
#include "graphics/screen.h"

#include "app/selfcheck.h"
#include "common/elf_file.h"
#include "sim/device/zehn_loader.h"
#include "sim/session/narrate.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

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
// fill 8 (5); the kernel about 65 cycles a round (40: ldm and stm of eight
// registers 8 each, mla 2 plus an interlock, the four long multiplies 3 or
// 4 each, nine loads with their load-use interlocks, a taken branch 3).
// That is 1.39 cycles an instruction over the check's mix, applied to the
// measured count. On top, the SDRAM: every line of the buffer (32 bytes) is filled
// three times (upward, downward, CRC) and written back twice, each about 12
// AHB cycles (latency and an 8-beat burst), and the fill writes every word
// around the cache (the ARM926 does not allocate lines on a write), about 4
// AHB cycles each; the caches do not hide it (1 MiB against 8 KiB), and the
// estimate does not overlap it with the core's work.
const double CHECK_CYCLES_AN_INSTRUCTION = 1.39;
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

// The transposed frame copy's handheld time: its instructions, and its bus
// traffic as the self-check's estimate counts it. The picture is read a
// column pair at a time down its rows; the 240 lines a pair of columns
// touches (7.5 KiB) stay in the data cache for the next 7 pairs, so each
// line of the picture is filled once. The frame is written a word at a time.
double copySeconds(uint64_t instructions, double cpuMHz) {
    const double lines = double(BUFFER_BYTES_COLOUR) / LINE_BYTES;
    const double words = double(BUFFER_BYTES_COLOUR) / 4;
    double core = double(instructions) * CHECK_CYCLES_AN_INSTRUCTION / (cpuMHz * 1e6);
    double bus =
        (lines * LINE_AHB_CYCLES + words * WORD_WRITE_AHB_CYCLES) / (searchAhbMHz(cpuMHz) * 1e6);
    return core + bus;
}

} // namespace

void panelRows(const PanelFigures& w, const Figures& c) {
    row("cx-w native panel: interactive pass, instructions (most)", grouped(w.passMax),
        "the colour column's program", "<= " + grouped(PASS_GOAL), verdict(w.passMax <= PASS_GOAL));
    row("cx-w native panel: search pass, instructions (most)", grouped(w.searchMax),
        "the colour column's program", "", "");
    row("cx-w native panel: power-on apply, instructions to the clock write", grouped(w.apply),
        "the colour column's program", "<= " + grouped(APPLY_GOAL), verdict(w.apply <= APPLY_GOAL));
    uint64_t copy = w.passMax > c.passMax ? w.passMax - c.passMax : 0;
    row("transposed frame copy, instructions (cx-w pass less colour pass, most)", grouped(copy),
        "no transposition", "", "");
    for (double mhz : {150.0, 204.0}) {
        row("transposed frame copy, estimated handheld time at CPU " + fixed(mhz, 0) +
                " MHz (AHB " + fixed(searchAhbMHz(mhz), 0) + "), ms",
            fixed(1000 * copySeconds(copy, mhz), 2), "no transposition", "",
            "an estimate: reported only");
    }
}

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
    // the signature, the branch and the Zehn header part.
    std::string elf = tns.substr(0, tns.size() - 4) + ".elf";
    zorpa::ElfFile file(elf);
    if (!file.findSymbol("__early_end", f.earlyBytes)) {
        throw Failure(elf + " has no __early_end");
    }
    f.earlyBytes += sim::imageFileOffset(readFile(tns));
    return f;
}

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
    if (b.dev().freezes() != 0 || b.dev().boots() != 1 || r.errorsFound != 1 ||
        f.cpu >= (colour ? ERRORS_AT_COLOUR : ERRORS_AT_GREY)) {
        throw Failure(std::string(modelName(model)) +
                      ": the rehearsal with errors did not settle below them without a reset");
    }
    return r;
}

void checkRows(const CheckFigures& k, const ErrorsRehearsal& c, const ErrorsRehearsal& g) {
    row("self-check, instructions a pass (check and fill, most of " + std::to_string(k.passes) +
            ")",
        grouped(k.passMax), "the same code", "<= " + grouped(CHECK_GOAL),
        verdict(k.passMax <= CHECK_GOAL));
    row("self-check, instructions once (buffer and fill)", grouped(k.setUp), "the same code", "",
        "");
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

} // namespace bench
