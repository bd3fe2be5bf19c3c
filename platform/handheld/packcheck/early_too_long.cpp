// An image whose initialised data alone overfill the early part: the packer
// must refuse it, since the start-up code relocates the global offset table
// that follows the data before the check of the file, and in a startup copy
// cut short after its first chunk it would write past the file's heap block.
#include <stdint.h>

uint32_t counters[300] = {1};

int main(int argc, char**) {
    counters[argc] += 1;
    return static_cast<int>(counters[1]);
}
