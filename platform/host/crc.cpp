// The self-check's memory sum on the host: libdeflate's CRC-32 over the
// buffer's bytes. The host is little-endian, as the handheld is, so the
// bytes are in the order the handheld's table steps take them, and the sum
// is the same: libdeflate starts the register at all ones and inverts it
// at the end, as crc32.h's steps do. It runs many times faster than one
// table step a byte, which is what the simulated searches spend most of
// their time on.
#include "platform/platform.h"

#include <libdeflate.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the handheld's memory is little-endian, and so must the host's be");

uint32_t crcOfWords(const volatile uint32_t* words, uint32_t count) {
    // Nothing else writes the buffer while the sum runs (the device model
    // acts only at the program's service calls and register writes), so
    // its words may be read as plain memory.
    const void* bytes = const_cast<const uint32_t*>(words);
    return libdeflate_crc32(0, bytes, static_cast<size_t>(count) * 4u);
}
