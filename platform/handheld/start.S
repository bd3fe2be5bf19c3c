@ Entry of zorpa.tns.
@
@ The launcher branches here, to file offset 4 (the image's first word), in
@ ARM state and supervisor mode, with r0 = argc, r1 = argv and lr = the
@ return address, on its own stack. The image sits wherever the heap block
@ happened to be (4-aligned) and is linked at 0, so the address of _start is
@ the load offset. Before main the start-up code
@   1. adds the load offset to every word named in the R_ARM_RELATIVE table
@      (__reloc_start..__reloc_end), which holds every absolute address of
@      the image: the global offset table and pointers in initialised data;
@   2. zeroes .bss (__bss_start..__bss_end, inside the file);
@   3. aligns the stack to 8 bytes, as the procedure call standard wants;
@   4. calls the program's entry zorpaStart(argc, argv) (app/image.cpp),
@      which checks the program's own file (startCheck) and runs main only
@      when it is whole.
@ Its result goes back to the launcher in r0, with r4-r11 and sp as they
@ came in.
@
@ All of this, and all that zorpaStart runs before main, lies in the first chunk of the
@ file (zorpa.ld, checked by the packer): a file cut short holds no more.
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

        @ 1. Relocate. Entries of other types (R_ARM_NONE fillers) are skipped;
        @ the packer lets no other type into the file.
        ldr     r0, .LrelocStart
        add     r0, r0, r6
        ldr     r1, .LrelocEnd
        add     r1, r1, r6
.Lrelocate:
        cmp     r0, r1
        bhs     .LrelocDone
        ldmia   r0!, {r2, r3}           @ r_offset, r_info
        and     r3, r3, #0xff
        cmp     r3, #23                 @ R_ARM_RELATIVE
        ldreq   r3, [r2, r6]
        addeq   r3, r3, r6
        streq   r3, [r2, r6]
        b       .Lrelocate
.LrelocDone:

        @ 2. Zero .bss; both ends are 4-aligned.
        ldr     r0, .LbssStart
        add     r0, r0, r6
        ldr     r1, .LbssEnd
        add     r1, r1, r6
        mov     r2, #0
.LzeroBss:
        cmp     r0, r1
        strlo   r2, [r0], #4
        blo     .LzeroBss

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
.LrelocStart:
        .word   __reloc_start - _start
.LrelocEnd:
        .word   __reloc_end - _start
.LbssStart:
        .word   __bss_start - _start
.LbssEnd:
        .word   __bss_end - _start
        .size   _start, . - _start
