// Small utilities: the busy-wait that paces held keys, a reset of the
// handheld, and number and bit routines.
#ifndef ZORPA_PLATFORM_TOOLS_H
#define ZORPA_PLATFORM_TOOLS_H

#include <stdint.h>

// Busy-waits n x 10000 counter steps on a counter in memory.
void wait(int32_t n);
// Resets the handheld.
void hw_reset();
// Digits of `value` in `base` (2..36), most significant first, zero-terminated.
char* itoa(char* buffer, uint32_t value, int32_t base);
// Packs `count` bytes into one number, each new byte entering at the low end.
uint32_t readhexint(const uint8_t* bytes, int32_t count, int32_t reversed);
// The masked bits of `value`, shifted down to the mask's lowest set bit.
uint32_t maskright(uint32_t value, uint32_t mask);
// Number of set bits.
int32_t nbbits(uint32_t value);

#endif
