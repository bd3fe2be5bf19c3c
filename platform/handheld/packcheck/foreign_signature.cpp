// An image holding the other program format's signature words at a 4-byte
// step near its start: the packer must refuse it, or the launcher would load
// the file as that format.
#include <stdint.h>

const uint32_t foreignWords[] = {0x6E68655Au, 0x00000001u};

int main(int argc, char**) {
    return static_cast<int>(foreignWords[argc & 1]);
}
