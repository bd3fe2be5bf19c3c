// Small utilities: the busy-wait that paces held keys, a reset of the
// handheld, and number and bit routines.
#include "platform/tools.h"

#include "platform/platform.h"

// Busy-waits n x 10000 counter steps (nothing for n <= 0). The delay is a
// count of steps, not a time: it shrinks as the CPU clock the program sets
// rises. The counter is volatile so that every step is a read, an increment
// and a write in memory that the compiler can neither keep in a register nor
// fold away.
void wait(int32_t n) {
    // Computed as unsigned so that an n beyond the 32-bit range wraps the way
    // the handheld's multiply does instead of being undefined.
    int32_t limit = static_cast<int32_t>(static_cast<uint32_t>(n) * 10000u);
    volatile int32_t counter = 0;
    while (counter < limit) {
        counter = counter + 1;
    }
}

// Resets the handheld through its reset register. On the handheld this does
// not return.
void hw_reset() {
    writeReg32(RESET_ADDR, RESET_VALUE);
}

// Writes the digits of `value` in `base` (2..36), most significant first,
// then a terminating zero, into `buffer`, which holds them all (at most 33
// bytes in base 2); returns `buffer`. Digits above 9 are 'A', 'B', ...
char* itoa(char* buffer, uint32_t value, int32_t base) {
    uint32_t radix = static_cast<uint32_t>(base);
    int32_t count = 0;
    // Least significant digit first, at least one digit.
    do {
        uint32_t digit = value % radix;
        buffer[count] = static_cast<char>(digit <= 9 ? '0' + digit : 'A' + (digit - 10));
        count = count + 1;
        value = value / radix;
    } while (value != 0);
    buffer[count] = '\0';
    // Then reversed in place.
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
        char c = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = c;
    }
    return buffer;
}

// Packs `count` bytes into one number, each new byte entering at the low end
// after a shift of 8 bits: the first byte ends most significant when
// `reversed` is 0, the last byte when it is nonzero. Only the last four bytes
// taken remain; a count of 0 or less gives 0.
uint32_t readhexint(const uint8_t* bytes, int32_t count, int32_t reversed) {
    uint32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = reversed != 0 ? bytes[count - 1 - i] : bytes[i];
        result = (result << 8) | byte;
    }
    return result;
}

// The bits of `value` under `mask`, shifted down so that the mask's lowest
// set bit lands on bit 0; 0 when the mask is 0.
uint32_t maskright(uint32_t value, uint32_t mask) {
    value &= mask;
    while (mask != 0 && (mask & 1u) == 0) {
        value >>= 1;
        mask >>= 1;
    }
    return value;
}

// Number of set bits of `value`.
int32_t nbbits(uint32_t value) {
    int32_t count = 0;
    while (value != 0) {
        count += static_cast<int32_t>(value & 1u);
        value >>= 1;
    }
    return count;
}
