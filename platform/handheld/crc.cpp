// The self-check's memory sum on the handheld: crc32Word's table steps over
// each word as it is read from memory.
#include "platform/crc32.h"
#include "platform/platform.h"

uint32_t crcOfWords(const volatile uint32_t* words, uint32_t count) {
    uint32_t crc = CRC32_START;
    for (uint32_t i = 0; i < count; ++i) {
        crc = crc32Word(crc, words[i]);
    }
    return ~crc;
}
