// The self-check's memory sum on the handheld: crc32Word's table steps over
// each word as it is read from memory.
#include "platform/crc32.h"
#include "platform/platform.h"

uint32_t crcOfWords(const volatile uint32_t* words, uint32_t count) {
    // The table's address in a register for the whole loop: the compiler
    // would load it from the image's offset table for every word (two more
    // loads a word, a fifth more instructions over the check's buffer).
    const Crc32Table* table = &CRC32_TABLE;
    asm("" : "+r"(table));
    uint32_t crc = CRC32_START;
    for (uint32_t i = 0; i < count; ++i) {
        crc = crc32WordWith(*table, crc, words[i]);
    }
    return ~crc;
}
