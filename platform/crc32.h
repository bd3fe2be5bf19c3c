// CRC-32 (the reflected polynomial 0xEDB88320 of zip and Ethernet), one byte
// a step from a table built at compile time, so that the same steps give an
// expected value at build time and a checksum at run time.
#ifndef ZORPA_PLATFORM_CRC32_H
#define ZORPA_PLATFORM_CRC32_H

#include <stdint.h>

// The register before the first byte, and what is XORed onto it at the end.
const uint32_t CRC32_START = 0xFFFFFFFFu;

struct Crc32Table {
    uint32_t entry[256];
};

// The table of the 256 byte values: each one shifted through eight bits.
constexpr Crc32Table makeCrc32Table() {
    Crc32Table t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int32_t bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t.entry[n] = c;
    }
    return t;
}

// In the program's read-only data, never in memory the check writes.
inline constexpr Crc32Table CRC32_TABLE = makeCrc32Table();

// Inlined where the CRC runs over the self-check's megabyte: a call for
// each byte would cost more than the byte's own work.
#define CRC32_INLINE __attribute__((always_inline))

// The register after one more byte, by `table` (CRC32_TABLE).
CRC32_INLINE constexpr uint32_t crc32ByteWith(const Crc32Table& table, uint32_t crc,
                                              uint32_t byte) {
    return table.entry[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// The register after the four bytes of `word`, low byte first (its order in
// the handheld's little-endian memory), by `table` (CRC32_TABLE). A loop over
// many words passes the table it has in a register: the position-independent
// program would otherwise load the table's address anew for every word.
CRC32_INLINE constexpr uint32_t crc32WordWith(const Crc32Table& table, uint32_t crc,
                                              uint32_t word) {
    crc = crc32ByteWith(table, crc, word);
    crc = crc32ByteWith(table, crc, word >> 8);
    crc = crc32ByteWith(table, crc, word >> 16);
    return crc32ByteWith(table, crc, word >> 24);
}

// The same, by CRC32_TABLE.
CRC32_INLINE constexpr uint32_t crc32Word(uint32_t crc, uint32_t word) {
    return crc32WordWith(CRC32_TABLE, crc, word);
}

#endif
