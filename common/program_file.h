// The layout of the program file, shared by the packer (tools/tnspack.cpp),
// the program's own check of its file (app/image.cpp) and the simulator's
// stand-in program files. Plain constants only: the host tools include it too.
//
//   "PRG\0" | image (linked at 0) | zero padding to 4 bytes | end marker
//
// The startup copy is written in chunks of PROGRAM_EARLY_BYTES, so a reset
// while it is written leaves a file cut short at a chunk boundary, holding at
// least its first chunk. Everything the program runs at start-up, before it
// knows whether its file is whole, lies in that first chunk.
#ifndef ZORPA_COMMON_PROGRAM_FILE_H
#define ZORPA_COMMON_PROGRAM_FILE_H

#include <stdint.h>

// The launcher's signature, the file's first bytes.
const char PROGRAM_SIGNATURE[4] = {'P', 'R', 'G', '\0'};
const int32_t PROGRAM_SIGNATURE_BYTES = 4;

// The file's last word, little-endian. The packer refuses an image holding
// this word at any byte offset, so only a whole file ends with it.
const uint32_t PROGRAM_END_MARKER = 0x6B1E9D35u;
const int32_t PROGRAM_END_MARKER_BYTES = 4;

// Bytes at the start of the file (signature included) that hold the start-up
// code, the relocation table and every word it patches, the initialised and
// the zeroed data, and the check of the file with all that it calls.
const int32_t PROGRAM_EARLY_BYTES = 1024;

#endif
