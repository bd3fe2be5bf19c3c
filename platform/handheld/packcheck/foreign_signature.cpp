// An image holding the Zehn signature words at a 4-byte step near its start,
// besides the header the packer writes: the packer must refuse it, or the
// launcher would try them as a header (first, when they came before it, or
// after a refused header, as in a copy cut short).
#include <stdint.h>

const uint32_t foreignWords[] = {0x6E68655Au, 0x00000001u};

int main(int argc, char**) {
    return static_cast<int>(foreignWords[argc & 1]);
}
