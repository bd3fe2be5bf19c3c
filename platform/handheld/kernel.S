@ mixWords(block, rounds): the self-check's processor kernel on the handheld
@ (platform/platform.h). Each round is mixRound of platform/mix.h, step for
@ step: one ldm of the block's eight words into r4-r11, a multiply-accumulate
@ (the first word's new value goes to r3: on the ARM926 mla's destination
@ must differ from its first operand), seven adds and exclusive-ors with
@ shifted operands, one stm of r3, r5-r11 (the register order is the block's
@ order). r0 = block, r1 = rounds, r2 = the multiplier. r4-r11 are kept.

        .syntax unified
        .arm

        .text
        .global mixWords
        .type   mixWords, %function
mixWords:
        push    {r4-r11}
        ldr     r2, .Lmultiplier
        cmp     r1, #0
        ble     .Ldone
.Lround:
        ldm     r0, {r4-r11}
        mla     r3, r4, r2, r11         @ s0 = s0 * multiplier + s7
        add     r5, r5, r3, lsr #7      @ s1 += s0 >> 7
        eor     r6, r6, r5, lsl #9      @ s2 ^= s1 << 9
        add     r7, r7, r6, ror #13     @ s3 += s2 rotated right by 13
        eor     r8, r8, r7, lsr #3      @ s4 ^= s3 >> 3
        add     r9, r9, r8, lsl #11     @ s5 += s4 << 11
        eor     r10, r10, r9, ror #17   @ s6 ^= s5 rotated right by 17
        add     r11, r11, r10, lsr #5   @ s7 += s6 >> 5
        stm     r0, {r3, r5-r11}
        subs    r1, r1, #1
        bne     .Lround
.Ldone:
        pop     {r4-r11}
        bx      lr
.Lmultiplier:
        .word   0x9E3779B1              @ MIX_MULTIPLIER
        .size   mixWords, . - mixWords
