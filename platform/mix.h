// The arithmetic of the self-check's processor kernel (mixWords in
// platform/platform.h), in C++: the host build runs it as it stands, the
// program computes its expected result from it at build time, and the
// handheld's assembly (platform/handheld/kernel.S) does the same steps with
// ldm/stm, mla and shifted operands.
#ifndef ZORPA_PLATFORM_MIX_H
#define ZORPA_PLATFORM_MIX_H

#include <stdint.h>

// Words of the kernel's block: one ldm/stm of eight registers.
const int32_t MIX_WORDS = 8;
// The multiplier of the block's first word (odd, so the step can be undone).
const uint32_t MIX_MULTIPLIER = 0x9E3779B1u;

struct MixBlock {
    uint32_t word[MIX_WORDS];
};

// One round over the block. Every step changes one word by an amount taken
// from the others (or multiplies it by an odd number), so a round is a
// one-to-one map of the block's 256 bits: a wrong bit anywhere, at any
// round, leaves a block that differs from the right one at the end.
constexpr void mixRound(uint32_t* s) {
    uint32_t first = s[0] * MIX_MULTIPLIER + s[7];
    s[0] = first;
    s[1] += s[0] >> 7;
    s[2] ^= s[1] << 9;
    s[3] += (s[2] >> 13) | (s[2] << 19);
    s[4] ^= s[3] >> 3;
    s[5] += s[4] << 11;
    s[6] ^= (s[5] >> 17) | (s[5] << 15);
    s[7] += s[6] >> 5;
}

// `block` after `rounds` rounds (none for rounds <= 0).
constexpr MixBlock mixed(MixBlock block, int32_t rounds) {
    for (int32_t r = 0; r < rounds; ++r) {
        mixRound(block.word);
    }
    return block;
}

#endif
