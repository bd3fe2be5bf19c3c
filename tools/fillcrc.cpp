// Prints the header that gives the program the CRC-32 of the self-check's
// fill (app/selfcheck.h): the generator's words from CHECK_SEED, summed by
// crc32Word's table steps, as the check's CRC of its buffer sums them when
// every word holds its pattern. Run by CMake while configuring, so that the
// sum is in the program's read-only data, out of the check's reach, and no
// start of the program spends its time on it.
#include "app/selfcheck.h"

#include <cstdio>

int main() {
    uint32_t crc = CRC32_START;
    uint32_t state = CHECK_SEED;
    for (uint32_t i = 0; i < CHECK_WORDS; ++i) {
        crc = crc32Word(crc, checkPattern(state));
        state = state * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT;
    }
    std::printf("// The CRC-32 of the self-check's fill, made by tools/fillcrc.cpp when the\n"
                "// build was configured (edit app/selfcheck.h, not this file).\n"
                "#ifndef ZORPA_CHECK_FILL_CRC_H\n"
                "#define ZORPA_CHECK_FILL_CRC_H\n\n"
                "#include <stdint.h>\n\n"
                "const uint32_t CHECK_FILL_CRC = 0x%08Xu;\n\n"
                "#endif\n",
                static_cast<unsigned>(~crc));
    return 0;
}
