// Placement of the early part of zorpa.tns (common/program_file.h): the code
// and read-only data that a start of the program runs before it knows that
// its file is whole. zorpa.ld puts these sections right after the entry, in
// the first chunk of the file, and the packer checks that they end there.
// The host build has its own early.h, which places nothing.
#ifndef ZORPA_PLATFORM_HANDHELD_EARLY_H
#define ZORPA_PLATFORM_HANDHELD_EARLY_H

// A function of the early part.
#define EARLY_CODE __attribute__((section(".text.early")))
// A constant the early part reads (a string it compares or opens, say).
#define EARLY_DATA __attribute__((section(".rodata.early")))

#endif
