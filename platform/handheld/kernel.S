@ mixWords(block, rounds): the self-check's processor kernel on the handheld
@ (platform/platform.h). Each round is mixRound of platform/mix.h, step for
@ step, in the instructions its comments name: one ldm of the block's eight
@ words into r4-r11, the multiply-accumulate (the first word's new value t
@ goes to r3: on the ARM926 mla's destination must differ from its first
@ operand), the carry chain adds, adcs, sbcs, rscs and rrx, shifts and
@ rotates by constants and by registers, the long multiplies (on the ARM926
@ their two destinations and first operand must all differ), one stm of r3,
@ r5-r11 (the register order is the block's order), then loads and stores
@ of bytes and halfwords, signed and not, and of a word, in the block.
@ r0 = block, r1 = rounds, r2 = the multiplier; r4 (free once s0 is read),
@ r12 and lr are scratch. r4-r11 are kept.

        .syntax unified
        .arm

        .text
        .global mixWords
        .type   mixWords, %function
mixWords:
        push    {r4-r11, lr}
        ldr     r2, .Lmultiplier
        cmp     r1, #0
        ble     .Ldone
.Lround:
        ldm     r0, {r4-r11}
        mla     r3, r4, r2, r11         @ t = s0 * multiplier + s7
        adds    r5, r5, r3, lsr #7      @ s1 += t >> 7, carry out
        adcs    r6, r6, r5, lsl #9      @ s2 += (s1 << 9) + carry
        sbcs    r7, r7, r6, ror #13     @ s3 -= s2 rotated right by 13, and the borrow
        rscs    r8, r8, r7, asr #3      @ s4 = (s3 >> 3, signed) - s4 - the borrow
        mov     r12, r8, rrx            @ u = carry and s4 >> 1
        and     lr, r6, #31
        eor     r9, r9, r12, lsl lr     @ s5 ^= u << (s2 & 31)
        and     lr, r7, #31
        add     r10, r10, r9, lsr lr    @ s6 += s5 >> (s3 & 31)
        and     lr, r8, #31
        eor     r11, r11, r10, asr lr   @ s7 ^= s6 >> (s4 & 31), signed
        and     lr, r5, #31
        add     r3, r3, r11, ror lr     @ t += s7 rotated right by (s1 & 31)
        umull   r4, r12, r3, r5         @ t * s1, unsigned
        eor     r6, r6, r4              @ s2 ^= its low word
        add     r7, r7, r12             @ s3 += its high word
        smull   r4, r12, r6, r10        @ s2 * s6, signed
        add     r8, r8, r12             @ s4 += its high word
        eor     r9, r9, r4              @ s5 ^= its low word
        umlal   r10, r11, r7, r9        @ s7:s6 += s3 * s5, unsigned
        smlal   r5, r6, r10, r11        @ s2:s1 += s6 * s7, signed
        stm     r0, {r3, r5-r11}        @ s0 = t
        ldrb    r4, [r0, #5]            @ v = (byte 5 + signed half 10)
        ldrsh   r12, [r0, #10]
        ldrsb   lr, [r0, #15]           @     ^ signed byte 15
        add     r4, r4, r12
        eor     r4, r4, lr
        ldrb    r12, [r0, #18]          @ byte 18 ^= v
        eor     r12, r12, r4
        strb    r12, [r0, #18]
        ldrh    r12, [r0, #28]          @ half 28 += v
        add     r12, r12, r4
        strh    r12, [r0, #28]
        ldr     r12, [r0, #24]          @ s6 += v rotated right by 8
        add     r12, r12, r4, ror #8
        str     r12, [r0, #24]
        subs    r1, r1, #1
        bne     .Lround
.Ldone:
        pop     {r4-r11, lr}
        bx      lr
.Lmultiplier:
        .word   0x9E3779B1              @ MIX_MULTIPLIER
        .size   mixWords, . - mixWords
