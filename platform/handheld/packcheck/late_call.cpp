// A start-up check that calls a function outside the early part of the
// image: the packer must refuse it, since a startup copy cut short after its
// first chunk would branch into bytes it does not have.
#include "early.h"

#include <stdint.h>

// Not EARLY_CODE: linked after the early part. noinline keeps the call.
__attribute__((noinline)) int32_t lateAnswer(char** argv) {
    return argv[0] != nullptr ? 1 : 0;
}

extern "C" EARLY_CODE int32_t startCheck(int32_t, char** argv) {
    return lateAnswer(argv);
}

int main(int, char**) {
    return 0;
}
