/* Layout of the zorpa.tns image.
 *
 * The file is "PRG\0" followed by this image, linked at address 0, and the
 * end marker (common/program_file.h). The launcher reads the whole file into
 * one heap block of exactly its size (4-aligned, not zeroed) and branches to
 * the image's first byte, file offset 4. Everything the program owns is
 * inside the file, so .bss is laid out in the file too (the packer writes it
 * as zeros) and the start-up code zeroes it once more.
 *
 * The image is position independent: the linker gathers every absolute
 * address into the R_ARM_RELATIVE table between __reloc_start and
 * __reloc_end, which the start-up code applies before main. The packer
 * (tools/tnspack.cpp) refuses any other kind of dynamic relocation, any
 * section aligned to more than 4 bytes and the other loader's signature.
 *
 * The early part comes first, up to __early_end: the entry, the code and
 * constants of the start-up check (sections .text.early and .rodata.early,
 * platform/handheld/early.h), all writable data, the relocation table and
 * .bss. A startup copy cut short by a reset holds at least the file's first
 * 1024 bytes, and its start runs nothing beyond them: it relocates, zeroes
 * .bss, finds its file cut short and removes it. The packer refuses an image
 * whose early part ends beyond file offset 1024, or whose early code
 * branches out of it.
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

PHDRS
{
    image PT_LOAD FLAGS(7);
}

SECTIONS
{
    . = 0;
    __image_start = .;

    /* The entry first, then what the start-up check runs and reads. The
       packer follows every branch of .early.text. */
    .early.text : {
        KEEP(*(.text.zorpaStart))
        *(.text.early .text.early.*)
    } :image

    .early.rodata : {
        *(.rodata.early .rodata.early.*)
    } :image

    /* Pointers in initialised data, and the global offset table. */
    .data : {
        *(.data.rel.ro.local .data.rel.ro.local.* .data.rel.ro .data.rel.ro.*)
        *(.data .data.* .data.rel .data.rel.*)
        *(.got.plt) *(.igot.plt) *(.got) *(.igot)
    } :image

    /* The load-offset fix-ups, eight bytes each: offset, info. */
    .rel.dyn : {
        __reloc_start = .;
        *(.rel.*)
        __reloc_end = .;
    } :image

    /* In the file, in the early part: the start-up code zeroes it before
       the check, so it must lie within a file cut short. */
    .bss : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :image

    __early_end = .;

    .rodata : {
        *(.rodata .rodata.*)
    } :image

    .text : {
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } :image

    __image_end = .;

    /* The start-up code runs no constructors: none may exist. */
    .init_array : { *(.preinit_array) *(.init_array .init_array.*) *(.ctors .ctors.*) }
    .fini_array : { *(.fini_array .fini_array.*) *(.dtors .dtors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "zorpa: static constructors are not run on the handheld")
    ASSERT(SIZEOF(.fini_array) == 0, "zorpa: static destructors are not run on the handheld")

    ASSERT(_start == 0, "zorpa: the entry must be the image's first word")
    ASSERT(__image_start == 0, "zorpa: the image is linked at 0")

    /* Dynamic-linking tables and unwind tables: the program needs none. */
    /DISCARD/ : {
        *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) *(.dynamic)
        *(.ARM.exidx*) *(.ARM.extab*) *(.eh_frame*) *(.note*) *(.comment)
        *(.gnu.version*)
    }
}
