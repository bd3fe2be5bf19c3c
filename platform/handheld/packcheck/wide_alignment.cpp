// An image with an 8-aligned object: the packer must refuse it, because the
// launcher only guarantees 4-byte alignment for the image.
#include <stdint.h>

// A 64-bit integer is 8-aligned under the ARM procedure call standard.
int64_t wideCounter = 1;

int main(int argc, char**) {
    wideCounter += argc;
    return static_cast<int>(wideCounter);
}
