// An image with a pointer in initialised data, which the linker fixes up
// outside the global offset table: the packer must refuse it, since the
// start-up code relocates that table alone and the pointer would keep its
// link-time value.
#include <stdint.h>

uint32_t target = 7;
uint32_t* volatile pointer = &target;

int main(int, char**) {
    return static_cast<int>(*pointer);
}
