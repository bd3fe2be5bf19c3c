// Counter loops in a program image: a busy wait that steps a counter in
// memory by one until it reaches a limit, the loop of the program's `wait`.
// The ARM engine fast-forwards such a loop (arm_fastforward.cpp): it moves
// the counter on by many rounds at once and charges the instructions those
// rounds would have run, leaving everything else as the rounds would.
//
// A loop qualifies only in one exact shape, read from its instruction words.
// One round, from the loop's head back to it, runs only these (all but the
// branch unconditional):
//   ldr rT, [rB, #off]    the counter (every load and store the same word)
//   str rT, [rB, #off]
//   add rD, rS, #1        on a value that came from the counter
//   cmp rX, rL / #imm     the counter's value against a limit, once
//   b / blt / bge         one conditional branch that stays in the loop
//                         while the value is below the limit (signed)
// Every register the round writes is written before the round reads it,
// and the flags are set by the compare before the branch reads them: so
// at the head nothing but the counter word carries over from one round to
// the next. The base and the limit register are not written in the round.
// A round leaves the counter one higher than it found it.
#ifndef ZORPA_SIM_ENGINES_ARM_COUNTER_LOOP_H
#define ZORPA_SIM_ENGINES_ARM_COUNTER_LOOP_H

#include <cstdint>
#include <vector>

namespace sim {

struct CounterLoop {
    uint32_t head = 0; // image offset of the round's first instruction
    // Image offsets and words of the instructions of one round, in the
    // order they run from the head.
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> words;
    unsigned base = 0; // the counter is at r<base> + offset
    int32_t offset = 0;
    bool limitInRegister = true;
    unsigned limitRegister = 0;
    int32_t limitValue = 0; // the immediate limit, when not in a register
    // The value compared is the counter at the head plus this much.
    int32_t comparedPlus = 0;
    // The most any value of the round exceeds the counter at the head.
    int32_t highestPlus = 0;

    uint32_t round() const { return static_cast<uint32_t>(offsets.size()); }
    // The rounds that run in full from the head, the counter there being
    // `counter` and the limit `limit`, before the round that leaves the loop;
    // -1 when a round would wrap a value past the 32-bit range (the loop
    // is then left to run).
    int64_t fullRounds(int32_t counter, int32_t limit) const;
};

// The rounds of a qualifying loop are at most this many instructions.
const unsigned COUNTER_LOOP_MOST = 16;

// Every qualifying loop of `image` (the program file's bytes from the
// image's first word on, little-endian words): one for each instruction a
// round may be entered at as a head.
std::vector<CounterLoop> findCounterLoops(const uint8_t* image, uint32_t bytes);

} // namespace sim

#endif
