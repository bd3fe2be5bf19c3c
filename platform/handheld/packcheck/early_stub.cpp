// The start-up check that start.S calls before main, for the small images
// the packer must refuse: it lets main run. Weak, so that an image can bring
// a check of its own.
#include "early.h"

#include <stdint.h>

extern "C" EARLY_CODE __attribute__((weak)) int32_t startCheck(int32_t, char**) {
    return 1;
}
