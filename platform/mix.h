// The arithmetic of the self-check's processor kernel (mixWords in
// platform/platform.h), in C++: the host build runs it as it stands, the
// program computes its expected result from it at build time, and the
// handheld's assembly (platform/handheld/kernel.S) does the same steps with
// the instructions named beside each.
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

// The processor's steps that a round uses, each as the ARM926 does it; the
// carry flag C is passed along as the handheld's flags carry it.

constexpr uint32_t rotateRight(uint32_t x, uint32_t n) {
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}
constexpr uint32_t shiftRightArithmetic(uint32_t x, uint32_t n) {
    return static_cast<uint32_t>(static_cast<int32_t>(x) >> n);
}
// adds, adcs: a + b (+ C); C is the carry out of bit 31.
constexpr uint32_t addWithCarry(uint32_t a, uint32_t b, uint32_t* carry) {
    uint64_t sum = static_cast<uint64_t>(a) + b + *carry;
    *carry = static_cast<uint32_t>(sum >> 32);
    return static_cast<uint32_t>(sum);
}
// sbcs: a - b - (1 - C); rscs is the same with its operands swapped. C is 1
// when no borrow was taken.
constexpr uint32_t subtractWithCarry(uint32_t a, uint32_t b, uint32_t* carry) {
    uint64_t taken = static_cast<uint64_t>(b) + (1u - *carry);
    *carry = a >= taken ? 1u : 0u;
    return static_cast<uint32_t>(a - taken);
}
// umull and smull: the 64-bit product of two words, unsigned and signed.
constexpr uint64_t productUnsigned(uint32_t a, uint32_t b) {
    return static_cast<uint64_t>(a) * b;
}
constexpr uint64_t productSigned(uint32_t a, uint32_t b) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                                 static_cast<int32_t>(b));
}
// ldrb, ldrh, ldrsb and ldrsh of the block's byte `at` (little-endian).
constexpr uint32_t loadByte(const uint32_t* s, int32_t at) {
    return (s[at / 4] >> (8 * (at % 4))) & 0xFFu;
}
constexpr uint32_t loadHalf(const uint32_t* s, int32_t at) {
    return (s[at / 4] >> (8 * (at % 4))) & 0xFFFFu;
}
constexpr uint32_t loadSignedByte(const uint32_t* s, int32_t at) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(loadByte(s, at))));
}
constexpr uint32_t loadSignedHalf(const uint32_t* s, int32_t at) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(loadHalf(s, at))));
}
// strb and strh: the low 8 or 16 bits of `value` at byte `at`.
constexpr void storeBits(uint32_t* s, int32_t at, uint32_t value, uint32_t mask) {
    uint32_t shift = 8 * static_cast<uint32_t>(at % 4);
    s[at / 4] = (s[at / 4] & ~(mask << shift)) | ((value & mask) << shift);
}

// One round over the block. Every step changes one word (or two, by a
// 64-bit sum) by an amount taken from the others and the carry, or
// multiplies it by an odd number, or subtracts it from such an amount, so a
// round is a one-to-one map of the block's 256 bits: a wrong bit anywhere,
// at any round, leaves a block that differs from the right one at the end.
// Between them the steps use the carry arithmetic (adds, adcs, sbcs, rscs,
// and rrx, which shifts the carry in), every shift and rotate by a constant
// and by a register, the multiply-accumulate and the four long multiplies,
// and loads and stores of bytes, halfwords (both signed), words and eight
// words at once.
constexpr void mixRound(uint32_t* s) {
    uint32_t t = s[0] * MIX_MULTIPLIER + s[7];                         // mla
    uint32_t c = 0;                                                    // adds: no carry in
    s[1] = addWithCarry(s[1], t >> 7, &c);                             // adds, lsr #7
    s[2] = addWithCarry(s[2], s[1] << 9, &c);                          // adcs, lsl #9
    s[3] = subtractWithCarry(s[3], rotateRight(s[2], 13), &c);         // sbcs, ror #13
    s[4] = subtractWithCarry(shiftRightArithmetic(s[3], 3), s[4], &c); // rscs, asr #3
    uint32_t u = (c << 31) | (s[4] >> 1);                              // rrx
    s[5] ^= u << (s[2] & 31);                                          // lsl by a register
    s[6] += s[5] >> (s[3] & 31);                                       // lsr by a register
    s[7] ^= shiftRightArithmetic(s[6], s[4] & 31);                     // asr by a register
    t += rotateRight(s[7], s[1] & 31);                                 // ror by a register
    uint64_t p = productUnsigned(t, s[1]);                             // umull
    s[2] ^= static_cast<uint32_t>(p);
    s[3] += static_cast<uint32_t>(p >> 32);
    p = productSigned(s[2], s[6]); // smull
    s[4] += static_cast<uint32_t>(p >> 32);
    s[5] ^= static_cast<uint32_t>(p);
    p = ((static_cast<uint64_t>(s[7]) << 32) | s[6]) + productUnsigned(s[3], s[5]); // umlal
    s[6] = static_cast<uint32_t>(p);
    s[7] = static_cast<uint32_t>(p >> 32);
    p = ((static_cast<uint64_t>(s[2]) << 32) | s[1]) + productSigned(s[6], s[7]); // smlal
    s[1] = static_cast<uint32_t>(p);
    s[2] = static_cast<uint32_t>(p >> 32);
    s[0] = t; // stm
    uint32_t v = (loadByte(s, 5) + loadSignedHalf(s, 10)) ^ loadSignedByte(s, 15);
    storeBits(s, 18, loadByte(s, 18) ^ v, 0xFFu);   // ldrb, strb
    storeBits(s, 28, loadHalf(s, 28) + v, 0xFFFFu); // ldrh, strh
    s[6] += rotateRight(v, 8);                      // ldr, str
}

// `block` after `rounds` rounds (none for rounds <= 0).
constexpr MixBlock mixed(MixBlock block, int32_t rounds) {
    for (int32_t r = 0; r < rounds; ++r) {
        mixRound(block.word);
    }
    return block;
}

#endif
