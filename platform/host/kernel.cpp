// The self-check's processor kernel on the host: mixRound itself
// (platform/mix.h), which the handheld's assembly follows step for step.
#include "platform/mix.h"
#include "platform/platform.h"

extern "C" void mixWords(uint32_t* block, int32_t rounds) {
    for (int32_t r = 0; r < rounds; ++r) {
        mixRound(block);
    }
}
