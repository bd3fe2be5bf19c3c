// An image holding the end marker: the packer must refuse it, or a startup
// copy cut short right after that word would pass for the whole file.
#include "common/program_file.h"

#include <stdint.h>

const uint32_t markerWords[] = {0, PROGRAM_END_MARKER};

int main(int argc, char**) {
    return static_cast<int>(markerWords[argc & 1]);
}
