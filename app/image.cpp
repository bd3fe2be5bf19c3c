// The program's own file: is it whole? Everything here runs before main and
// lies in the early part of zorpa.tns (EARLY_CODE, EARLY_DATA), so that a
// file cut short after its first chunk still runs it in full.
#include "app/image.h"

#include "common/program_file.h"
#include "app/state.h"
#include "early.h"
#include "platform/platform.h"

namespace {

// Bytes read at a time while looking for the end of the file: the chunk of
// the startup copy, so the check takes as many reads as the copy took writes.
const int32_t OWN_FILE_CHUNK_BYTES = 1024;

EARLY_DATA const char READ_BINARY[] = "rb";

// The end marker, stored inverted and read through a volatile: the image
// must not hold the marker itself (the packer refuses an image that does),
// or a file cut short right after that word would read as whole. Being
// volatile it lies in .data, which is all in the early part.
const volatile uint32_t INVERTED_END_MARKER = ~PROGRAM_END_MARKER;

// The last four bytes start as zeros; a file shorter than that leaves a zero
// byte among them, which the marker lacks.
static_assert((PROGRAM_END_MARKER & 0xFFu) != 0 && (PROGRAM_END_MARKER & 0xFF00u) != 0 &&
                  (PROGRAM_END_MARKER & 0xFF0000u) != 0 && (PROGRAM_END_MARKER >> 24) != 0,
              "every byte of the end marker is nonzero");

} // namespace

// 1 when the file at `ownPath` (the path the launcher gave the program) ends
// with the end marker, that is when it is the whole program file; 0 when it
// is shorter (a copy cut short by a reset, which never ends with the
// marker), or does not open. Reads the file to its end in chunks, keeping
// its last four bytes only; closes it again.
EARLY_CODE int32_t ownFileWhole(const char* ownPath) {
    FileHandle file = openFile(ownPath, READ_BINARY);
    if (file == 0) {
        return 0;
    }
    uint8_t buffer[OWN_FILE_CHUNK_BYTES];
    uint32_t last = 0; // the last four bytes read, the latest in the top byte
    for (;;) {
        int32_t count = readFile(buffer, 1, OWN_FILE_CHUNK_BYTES, file);
        if (count <= 0) {
            break;
        }
        // Earlier bytes of the chunk would be shifted out again.
        int32_t first = count > PROGRAM_END_MARKER_BYTES ? count - PROGRAM_END_MARKER_BYTES : 0;
        for (int32_t i = first; i < count; i++) {
            last = (last >> 8) | (static_cast<uint32_t>(buffer[i]) << 24);
        }
    }
    closeFile(file);
    return last == ~INVERTED_END_MARKER ? 1 : 0;
}

// 1 when main is to run; 0 when the program is a startup copy cut short,
// started at power-on: it then deletes itself and its folder, and the
// program returns 0 to the launcher without doing anything else (the
// launcher goes on with the next startup program). Only the startup copy
// started at power-on reads its file; every other start costs a compare of
// its path.
extern "C" EARLY_CODE int32_t startCheck(int32_t argc, char** argv) {
    (void)argc;
    if (!isStartupCopy(argv[0]) || (askStartup() & 0xFF) == 0) {
        return 1;
    }
    if (ownFileWhole(argv[0])) {
        return 1;
    }
    removeTFiles();
    return 0;
}

// The check of the program's own file first, main only when it lets the
// program run; a 0 from the check is the program's result.
extern "C" EARLY_CODE int32_t zorpaStart(int32_t argc, char** argv) {
    return startCheck(argc, argv) != 0 ? main(argc, argv) : 0;
}
