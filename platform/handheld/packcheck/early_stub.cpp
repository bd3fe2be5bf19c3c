// The program's entry and start-up check that start.S calls, for the small
// images the packer must refuse: the check lets main run. The check is weak,
// so that an image can bring a check of its own.
#include "early.h"

#include <stdint.h>

int main(int, char**);

extern "C" EARLY_CODE __attribute__((weak)) int32_t startCheck(int32_t, char**) {
    return 1;
}

extern "C" EARLY_CODE int32_t zorpaStart(int32_t argc, char** argv) {
    return startCheck(argc, argv) != 0 ? main(argc, argv) : 0;
}
