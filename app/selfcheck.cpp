// The search's self-check (app/selfcheck.h).
//
// Caches: the ARM926's data cache is write-back, 8 KiB in 32-byte lines,
// and allocates a line on a read only (ARM926EJ-S reference manual). A
// pattern written and read back at once could live and die in the cache and
// never reach SDRAM; the check's buffer is 1 MiB, 128 times the cache, so
// each pass over it sends a megabyte of other traffic between the write of a
// word and its read. The fill is written by the previous pass's tail, and
// the upward pass reads every word from SDRAM. The complement it writes
// reaches SDRAM as its lines are evicted; the downward pass reads it from
// there, but for the last 8 KiB or so, still in the cache when it turns.
// Those it writes back last and the CRC, starting from the bottom, reads
// from SDRAM again. So every word is read from SDRAM at least twice a check.
#include "app/selfcheck.h"

#include "check_fill_crc.h"
#include "platform/platform.h"

namespace {

static_assert(sizeof CHECK_FILL_CRCS / sizeof CHECK_FILL_CRCS[0] == CHECK_FILLS, "one CRC a fill");

// Writes fill `fill` into `words`.
void fillWith(volatile uint32_t* words, uint32_t fill) {
    uint32_t state = checkSeed(fill);
    for (uint32_t i = 0; i < CHECK_WORDS; ++i) {
        words[i] = checkPattern(state);
        state = state * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT;
    }
}

// Moving inversions over the fill: upward, each word must hold its pattern
// and gets its complement; downward, each must hold the complement and gets
// the pattern back. Every word is read twice and every bit of it is seen at
// 0 and at 1. Returns the bits that differed anywhere (0: none); the words
// are read through volatile pointers, so none is skipped or kept in a
// register.
uint32_t invertAndBack(volatile uint32_t* words, uint32_t fill) {
    uint32_t wrong = 0;
    uint32_t state = checkSeed(fill);
    for (uint32_t i = 0; i < CHECK_WORDS; ++i) {
        uint32_t pattern = checkPattern(state);
        wrong |= words[i] ^ pattern;
        words[i] = ~pattern;
        state = state * CHECK_LCG_MULTIPLIER + CHECK_LCG_INCREMENT;
    }
    for (uint32_t i = CHECK_WORDS; i-- > 0;) {
        state = (state - CHECK_LCG_INCREMENT) * CHECK_LCG_INVERSE;
        uint32_t pattern = checkPattern(state);
        wrong |= words[i] ^ ~pattern;
        words[i] = pattern;
    }
    return wrong;
}

// Moving inversions, then the CRC, which also reads what the downward pass
// wrote last: a word it left wrong is caught there.
int32_t checkMemory(volatile uint32_t* words, uint32_t fill) {
    uint32_t wrong = invertAndBack(words, fill);
    uint32_t crc = crcOfWords(words, CHECK_WORDS);
    // The fill's number is in the program's memory too: kept in range even
    // when it went wrong, so that a wrong number reads a wrong CRC (an
    // error found), never a word outside the table.
    return wrong == 0 && crc == CHECK_FILL_CRCS[fill % CHECK_FILLS] ? 1 : 0;
}

} // namespace

// The kernel runs on a block of the stack, which only it writes.
int32_t checkKernel(MixBlock block) {
    mixWords(block.word, CHECK_KERNEL_ROUNDS);
    uint32_t wrong = 0;
    for (int32_t i = 0; i < MIX_WORDS; ++i) {
        wrong |= block.word[i] ^ CHECK_KERNEL_END[i];
    }
    return wrong == 0 ? 1 : 0;
}

void initSelfCheck(SelfCheck* check) {
    check->words = nullptr;
    check->asked = 0;
    check->fill = 0;
}

int32_t selfCheckOn(SelfCheck* check) {
    if (!check->asked) {
        check->asked = 1;
        check->words = static_cast<volatile uint32_t*>(allocMem(CHECK_BUFFER_BYTES));
        if (check->words != nullptr) {
            fillWith(check->words, check->fill);
        }
    }
    return check->words != nullptr ? 1 : 0;
}

void prepareSelfCheck(SelfCheck* check) {
    if (check->words != nullptr) {
        check->fill = (check->fill + 1) % CHECK_FILLS;
        fillWith(check->words, check->fill);
    }
}

void refillSelfCheck(const SelfCheck* check) {
    if (check->words != nullptr) {
        fillWith(check->words, check->fill);
    }
}

// Both parts run whatever the first found, so that the check's length does
// not depend on its result.
int32_t runSelfCheck(const SelfCheck* check) {
    if (check->words == nullptr) {
        return 1;
    }
    int32_t memory = checkMemory(check->words, check->fill);
    int32_t kernel = checkKernel(CHECK_KERNEL_START);
    return memory && kernel ? 1 : 0;
}

void releaseSelfCheck(SelfCheck* check) {
    if (check->words != nullptr) {
        releaseMem(const_cast<uint32_t*>(check->words));
        check->words = nullptr;
    }
}
