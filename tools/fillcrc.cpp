// Prints the header of the self-check's expected values (app/selfcheck.h),
// computed once at build time: the CRC-32 of each of its fills (the
// generator's words from that fill's seed, summed by crc32Word's table
// steps, as the check's CRC of its buffer sums them when every word holds
// its pattern), and the kernel's block after its rounds. Run by CMake while
// configuring, so that the values are in the program's read-only data, out
// of the check's reach, and no start of the program spends its time on them
// (the kernel's rounds are also too many for the compiler to run itself).
#include "app/selfcheck.h"

#include <cstdio>

int main() {
    std::printf("// The self-check's expected values, made by tools/fillcrc.cpp when the\n"
                "// build was configured (edit app/selfcheck.h, not this file).\n"
                "#ifndef ZORPA_CHECK_FILL_CRC_H\n"
                "#define ZORPA_CHECK_FILL_CRC_H\n\n"
                "#include <stdint.h>\n\n"
                "// The CRC-32 of each fill, by its number.\n"
                "const uint32_t CHECK_FILL_CRCS[%d] = {",
                static_cast<int>(CHECK_FILLS));
    for (uint32_t f = 0; f < CHECK_FILLS; ++f) {
        uint32_t crc = CRC32_START;
        uint32_t state = checkSeed(f);
        for (uint32_t i = 0; i < CHECK_WORDS; ++i) {
            crc = crc32Word(crc, checkPattern(state));
            state = state * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT;
        }
        std::printf("%s0x%08Xu", f % 4 == 0 ? "\n    " : " ", static_cast<unsigned>(~crc));
        std::printf("%s", f + 1 < CHECK_FILLS ? "," : "\n};\n\n");
    }
    MixBlock end = mixed(CHECK_KERNEL_START, CHECK_KERNEL_ROUNDS);
    std::printf("// The kernel's block after CHECK_KERNEL_ROUNDS rounds from CHECK_KERNEL_START.\n"
                "const uint32_t CHECK_KERNEL_END[%d] = {",
                static_cast<int>(MIX_WORDS));
    for (int32_t i = 0; i < MIX_WORDS; ++i) {
        std::printf("%s0x%08Xu%s", i % 4 == 0 ? "\n    " : " ", static_cast<unsigned>(end.word[i]),
                    i + 1 < MIX_WORDS ? "," : "\n};\n\n");
    }
    std::printf("#endif\n");
    return 0;
}
