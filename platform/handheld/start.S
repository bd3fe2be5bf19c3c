@ Entry of zorpa.tns, for both of the launcher's loaders.
@
@ The image is linked at 0 and runs wherever it was placed (4-aligned), so
@ the address of _start is the load offset. Two loaders reach it:
@   - the plain loader reads the whole file into a heap block and branches
@     to file offset 4, the word the packer puts there: a branch over the
@     Zehn header to here;
@   - the Zehn loader reads the image (the bytes after the header) into an
@     allocation of its own, zero-filled to the header's size, applies the
@     header's one relocation, which adds the allocation's address to
@     zehnEntered below, and branches here.
@ Before main the start-up code
@   1. adds the load offset to every word of the global offset table
@      (__got_start..__got_end), which holds every absolute address of the
@      image (the packer checks that the linker's fix-ups name exactly
@      these words);
@   2. turns zehnEntered into 1 when it holds the load offset (the Zehn
@      loader's relocation came) and 0 otherwise (it came as 0 from the
@      file: the plain loader);
@   3. aligns the stack to 8 bytes, as the procedure call standard wants;
@   4. calls the program's entry zorpaStart(argc, argv) (app/image.cpp),
@      which checks the program's own file (startCheck) and runs main only
@      when it is whole.
@ .bss needs no zeroing: it lies in the file, as zeros, after the early
@ part, and main runs only from a whole file.
@ Its result goes back to the launcher in r0, with r4-r11 and sp as they
@ came in.
@
@ All of this, and all that zorpaStart runs before main, lies in the first
@ chunk of the file (zorpa.ld, checked by the packer): a file cut short holds
@ no more, and a file cut short is never taken by the Zehn loader.
@
@ Only position-independent instructions are used up to the relocation:
@ addresses come from adr and from link-time offsets relative to _start.

        .syntax unified
        .arm

        .section .text.zorpaStart, "ax", %progbits
        .global _start
        .type   _start, %function
_start:
        push    {r4-r11, lr}
        mov     r4, r0                  @ argc
        mov     r5, r1                  @ argv
        adr     r6, _start              @ load offset: the image is linked at 0

        @ 1. Relocate the global offset table; both ends are 4-aligned.
        ldr     r0, .LgotStart
        add     r0, r0, r6
        ldr     r1, .LgotEnd
        add     r1, r1, r6
.Lrelocate:
        cmp     r0, r1
        ldrlo   r2, [r0]
        addlo   r2, r2, r6
        strlo   r2, [r0], #4
        blo     .Lrelocate

        @ 2. Which loader placed the image.
        ldr     r0, .LzehnEntered
        ldr     r1, [r0, r6]
        cmp     r1, r6
        moveq   r1, #1
        movne   r1, #0
        str     r1, [r0, r6]

        @ 3. An 8-aligned stack; r7 keeps the launcher's sp.
        mov     r7, sp
        bic     sp, sp, #7

        @ 4. The program's entry.
        mov     r0, r4
        mov     r1, r5
        bl      zorpaStart
        mov     sp, r7
        pop     {r4-r11, pc}

        @ Link-time offsets from _start, resolved by the linker (no fix-up).
.LgotStart:
        .word   __got_start - _start
.LgotEnd:
        .word   __got_end - _start
.LzehnEntered:
        .word   zehnEntered - _start
        .size   _start, . - _start

        @ 1 when the Zehn loader placed the image, 0 for the plain loader
        @ (step 2 above). The Zehn header's relocation names this word.
        .section .data.zehnEntered, "aw", %progbits
        .balign 4
        .global zehnEntered
        .type   zehnEntered, %object
zehnEntered:
        .word   0
        .size   zehnEntered, 4
