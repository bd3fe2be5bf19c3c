// The self-check's memory sum on the host: libdeflate's CRC-32 over the
// buffer's bytes. The host is little-endian, as the handheld is, so the
// bytes are in the order the handheld's table steps take them, and the sum
// is the same: libdeflate starts the register at all ones and inverts it
// at the end, as crc32.h's steps do. It runs many times faster than one
// table step a byte, which is what the simulated searches spend most of
// their time on.
#include "platform/host/host.h"
#include "platform/platform.h"

#include <libdeflate.h>

// The handheld's instructions for a word of the memory check this sum ends,
// counted over its compiled loops (docs/benchmarks.md, the self-check's
// time): the fill the pass before wrote (5), the moving inversions upward
// (9) and downward (10), and the table steps of the sum (18). The host build
// runs the fill and the inversions as plain code the device never sees, so
// the sum charges them with its own: a pass takes about the handheld's time
// it takes under the ARM engine, and a program that times its checks by the
// timer sees the time pass on both engines.
const uint64_t MEMORY_CHECK_INSTRUCTIONS_A_WORD = 5 + 9 + 10 + 18;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the handheld's memory is little-endian, and so must the host's be");

uint32_t crcOfWords(const volatile uint32_t* words, uint32_t count) {
    // Nothing else writes the buffer while the sum runs (the device model
    // acts only at the program's service calls and register writes), so
    // its words may be read as plain memory.
    const void* bytes = const_cast<const uint32_t*>(words);
    uint32_t crc = libdeflate_crc32(0, bytes, static_cast<size_t>(count) * 4u);
    hostWorkDone(count * MEMORY_CHECK_INSTRUCTIONS_A_WORD);
    return crc;
}
