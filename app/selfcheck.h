// The search's self-check: a short test under load, run in every search pass
// that finds the word under test in force, that can fail without freezing.
// A clock that is marginal shows first as wrong data, not as a freeze; the
// check looks for that in memory and in the processor's arithmetic:
//   - moving inversions over a buffer of CHECK_BUFFER_BYTES from the OS heap,
//     far larger than the ARM926's 8 KiB data cache, so that SDRAM is used;
//   - a CRC-32 of the buffer's seeded pseudo-random fill, a different fill
//     at every check (CHECK_FILLS of them in turn), so that a cell that
//     misreads only beside some neighbours' values meets many of them;
//   - an integer kernel (mixWords, platform/platform.h) of carry arithmetic,
//     shifts and rotates of every kind, long and accumulating multiplies,
//     and loads and stores of every width.
// Every expected value is known before the first check: the kernel's result
// and the fills' CRCs (check_fill_crc.h, which the build makes with
// tools/fillcrc.cpp) are computed at build time, into the program's
// read-only data, and the fills' patterns come from constants in its code.
// The check writes none of them, only its buffer and the kernel's block on
// the stack.
#ifndef ZORPA_APP_SELFCHECK_H
#define ZORPA_APP_SELFCHECK_H

#include "platform/crc32.h"
#include "platform/mix.h"

#include <stdint.h>

// The check's length, in steps like wait's: the words of the buffer (each
// read and written twice by the moving inversions, once by the CRC and once
// by the fill) and the rounds of the kernel. Chosen for a budget of at most
// 25 million instructions a pass, about 0.1 to 0.2 s on the handheld
// (docs/benchmarks.md: the measured count and the estimate from the
// ARM926's cycle timings).
const uint32_t CHECK_BUFFER_BYTES = 1u << 20;
const uint32_t CHECK_WORDS = CHECK_BUFFER_BYTES / 4;
const int32_t CHECK_KERNEL_ROUNDS = 65536;

// The fill: word i holds checkPattern(s_i), where s_0 = CHECK_SEED and
// s_(i+1) = s_i * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT (mod 2^32). The
// generator runs backwards as cheaply (CHECK_LCG_INVERSE undoes the
// multiply), so the downward pass needs no stored copy of the fill.
const uint32_t CHECK_SEED = 0x2545F491u;
// Fills in turn, and the distance between their seeds (odd, so that no two
// of them share a seed).
const uint32_t CHECK_FILLS = 16;
const uint32_t CHECK_SEED_STEP = 0x9E3779B9u;
const uint32_t CHECK_LCG_MULTIPLIER = 1664525u;
const uint32_t CHECK_LCG_INCREMENT = 1013904223u;

// The inverse of an odd multiplier modulo 2^32 (Newton's iteration, each
// step doubling the bits that are right).
constexpr uint32_t inverseOfOdd(uint32_t a) {
    uint32_t x = a;
    for (int32_t i = 0; i < 5; ++i) {
        x *= 2u - a * x;
    }
    return x;
}
const uint32_t CHECK_LCG_INVERSE = inverseOfOdd(CHECK_LCG_MULTIPLIER);
static_assert(CHECK_LCG_INVERSE * CHECK_LCG_MULTIPLIER == 1u, "the generator runs backwards");

// The first generator state of fill `fill` (0 .. CHECK_FILLS - 1).
constexpr uint32_t checkSeed(uint32_t fill) {
    return CHECK_SEED + fill * CHECK_SEED_STEP;
}

// The word of the fill for generator state `state`: the high half folded
// onto the low one, whose bits alone repeat too soon.
constexpr uint32_t checkPattern(uint32_t state) {
    return state ^ (state >> 16);
}

// The kernel's block before its first round.
constexpr MixBlock CHECK_KERNEL_START = {{0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u,
                                          0xA4093822u, 0x299F31D0u, 0x082EFA98u, 0xEC4E6C89u}};

// The check's buffer, kept by main with its other memory (no global: the
// early part of zorpa.tns holds every global).
struct SelfCheck {
    volatile uint32_t* words; // CHECK_WORDS words from the OS heap; null: off
    int32_t asked;            // 1 once the buffer was asked for (once a run)
    uint32_t fill;            // the fill the buffer holds, 0 .. CHECK_FILLS - 1
};

// A check whose buffer is not yet asked for.
void initSelfCheck(SelfCheck* check);
// 1 when the check has its buffer, allocated from the OS heap at the first
// call and filled (call it first with a known-good word in force); 0 when
// the allocation failed: the check is off for the rest of the run.
int32_t selfCheckOn(SelfCheck* check);
// Fills the buffer with the next fill (after a check, or an error found);
// call it with a known-good word in force. Nothing when the check is off.
void prepareSelfCheck(SelfCheck* check);
// Fills the buffer with the fill it holds again, for a check that repeats
// the last one under another word. Nothing when the check is off.
void refillSelfCheck(const SelfCheck* check);
// The check: 1 when every part found what it expected (or the check is off),
// 0 when any part found an error. Leaves the buffer holding its fill when
// nothing was wrong.
int32_t runSelfCheck(const SelfCheck* check);
// Gives the buffer back to the OS heap (the end of the run).
void releaseSelfCheck(SelfCheck* check);

// The kernel's part of the check, from `block`: 1 when it ends as it does
// from CHECK_KERNEL_START (runSelfCheck starts it there).
int32_t checkKernel(MixBlock block);

#endif
