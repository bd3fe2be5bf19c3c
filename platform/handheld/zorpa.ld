/* Layout of the zorpa.tns image.
 *
 * The file is "PRG\0", a branch to the image, the Zehn header part, this
 * image, linked at address 0, and the end marker (tools/tnspack.cpp,
 * common/program_file.h). The plain loader reads the whole file into one heap
 * block of exactly its size (4-aligned, not zeroed) and branches to file
 * offset 4, which branches on to the image's first byte; the Zehn loader
 * reads the image alone into an allocation and branches to its first byte.
 * Everything the program owns is inside the file, so .bss is laid out in the
 * file too (the packer writes it as zeros).
 *
 * The image is position independent: every absolute address is a word of
 * the global offset table (__got_start..__got_end), which the start-up code
 * relocates before main. The linker's fix-ups (.rel.dyn, at the image's end)
 * are not read at run time: the packer checks that they name exactly the
 * table's words. It also refuses any other kind of dynamic relocation, any
 * section aligned to more than 4 bytes and a Zehn signature but its own.
 *
 * The early part comes first, up to __early_end: the entry, the code and
 * constants of the start-up check (sections .text.early and .rodata.early,
 * platform/handheld/early.h), all initialised writable data and the global
 * offset table. A startup copy cut short by a reset holds at least the
 * file's first 1024 bytes, and its start runs nothing beyond them: it
 * relocates, finds its file cut short and removes it. The packer refuses a
 * file whose early part ends beyond file offset 1024 (the Zehn header
 * before the image counts), or whose early code branches out of it. .bss
 * follows the early part: the start-up check uses no zeroed data, and main
 * runs only from a whole file, whose .bss bytes are zeros.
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

    /* Initialised data, and the global offset table. */
    .data : {
        *(.data.rel.ro.local .data.rel.ro.local.* .data.rel.ro .data.rel.ro.*)
        *(.data .data.* .data.rel .data.rel.*)
        *(.got.plt) *(.igot.plt)
        . = ALIGN(4);
        __got_start = .;
        *(.got) *(.igot)
        __got_end = .;
    } :image

    __early_end = .;

    /* Zeros in the file, after the early part (see above). */
    .bss : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :image

    .rodata : {
        *(.rodata .rodata.*)
    } :image

    .text : {
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } :image

    /* The linker's load-offset fix-ups, eight bytes each (offset, info):
       for the packer's check only. */
    .rel.dyn : {
        __reloc_start = .;
        *(.rel.*)
        __reloc_end = .;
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
