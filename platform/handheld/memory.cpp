// The memory routines the compiler calls on its own (structure copies,
// zero-initialised locals). The program itself uses fillMem and copyMem.
//
// Built with -fno-tree-loop-distribute-patterns (CMakeLists.txt): otherwise
// the compiler would recognise these loops and turn them into calls to
// themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// Copies `count` bytes from `src` to `dst`; the blocks must not overlap.
void* memcpy(void* dst, const void* src, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    while (count-- != 0) {
        *d++ = *s++;
    }
    return dst;
}

// Copies `count` bytes from `src` to `dst`; the blocks may overlap.
void* memmove(void* dst, const void* src, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d <= s) {
        while (count-- != 0) {
            *d++ = *s++;
        }
    } else {
        // The destination lies above the source: copy from the end down, so
        // no byte is overwritten before it is read.
        d += count;
        s += count;
        while (count-- != 0) {
            *--d = *--s;
        }
    }
    return dst;
}

// Sets `count` bytes at `dst` to the low byte of `value`.
void* memset(void* dst, int value, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (count-- != 0) {
        *d++ = static_cast<uint8_t>(value);
    }
    return dst;
}

// Compares `count` bytes as unsigned values: negative, 0 or positive as `a`
// sorts before, equal to or after `b`.
int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; count != 0; --count, ++p, ++q) {
        if (*p != *q) {
            return *p - *q;
        }
    }
    return 0;
}

} // extern "C"
